// A throw-away PostgreSQL 15 for the tests: initdb and pg_ctl in a temporary folder, serving on a
// Unix socket in that folder and on a free loopback port, removed at the end. Run as root, the
// cluster belongs to the `postgres` system user (PostgreSQL refuses to run as root).
//
//   import { startPostgres } from './postgres.js';
//   const pg = await startPostgres();          // pg.url: the cluster's admin database
//   const url = pg.createDatabase();           // a fresh, empty database
//   await pg.crash(); await pg.start();        // killed as by a power cut, then back
//   await pg.remove();
//
// As a command: `node tests/server/postgres.js -- CMD ARGS…` runs CMD with
// KESTRUNE_TEST_DATABASE set to a fresh cluster's admin URL and removes the cluster afterwards;
// `start DIR` and `stop DIR` keep one in DIR between two commands (the C++ units' fixture).
import { spawn, spawnSync } from 'node:child_process';
import { chownSync, existsSync, mkdirSync, mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const bin = '/usr/lib/postgresql/15/bin';
// The port of a cluster on its socket only, whose URL is known in advance (the socket is in a
// folder of its own, so the number takes nothing from anyone).
const socketOnlyPort = 5432;

function runningAsRoot() {
  return typeof process.getuid === 'function' && process.getuid() === 0;
}

function postgresUser() {
  const r = spawnSync('id', ['-u', 'postgres'], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error('running as root needs the postgres system user (scripts/setup.sh installs postgresql)');
  const gid = spawnSync('id', ['-g', 'postgres'], { encoding: 'utf8' });
  return { uid: Number(r.stdout.trim()), gid: Number(gid.stdout.trim()) };
}

// The command as the cluster's owner: the postgres user when this is root, else this user.
function asOwner(cmd, args) {
  return runningAsRoot() ? ['runuser', ['-u', 'postgres', '--', cmd, ...args]] : [cmd, args];
}

function run(cmd, args, what) {
  const [c, a] = asOwner(cmd, args);
  const r = spawnSync(c, a, { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${what} failed (${r.status}): ${r.stderr || r.stdout}`);
  return r.stdout;
}

function freeTcpPort() {
  return new Promise((resolvePort, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolvePort(port));
    });
  });
}

export function socketUrl(dir, database = 'postgres', port = socketOnlyPort) {
  return `postgresql://postgres@/${database}?host=${encodeURIComponent(join(dir, 'socket'))}&port=${port}`;
}

function makeCluster(dir) {
  if (!existsSync(join(bin, 'initdb'))) throw new Error(`PostgreSQL 15 is not installed at ${bin} (scripts/setup.sh installs postgresql)`);
  mkdirSync(join(dir, 'socket'), { recursive: true });
  if (runningAsRoot()) {
    const { uid, gid } = postgresUser();
    for (const p of [dir, join(dir, 'socket')]) chownSync(p, uid, gid);
  }
  run(join(bin, 'initdb'), ['-D', join(dir, 'data'), '-U', 'postgres', '-A', 'trust', '-E', 'UTF8', '--no-locale', '--no-sync'], 'initdb');
}

// The socket's name takes the port too; `tcp` adds a listener on loopback.
function startCluster(dir, port, tcp) {
  const options = [
    `-k ${join(dir, 'socket')}`, `-p ${port}`, `-c listen_addresses=${tcp ? '127.0.0.1' : "''"}`,
    '-c max_connections=400', '-c fsync=off', '-c shared_buffers=32MB',
  ];
  run(join(bin, 'pg_ctl'), ['-D', join(dir, 'data'), '-l', join(dir, 'log'), '-w', '-t', '60', '-o', options.join(' '), 'start'], 'pg_ctl start');
}

function stopCluster(dir, mode = 'fast') {
  if (!existsSync(join(dir, 'data', 'postmaster.pid'))) return;
  run(join(bin, 'pg_ctl'), ['-D', join(dir, 'data'), '-m', mode, '-w', 'stop'], 'pg_ctl stop');
}

let databases = 0;

export async function startPostgres() {
  const dir = mkdtempSync(join(tmpdir(), 'kestrune-pg-'));
  const port = await freeTcpPort();
  makeCluster(dir);
  startCluster(dir, port, true);
  const pg = {
    dir,
    port,
    url: socketUrl(dir, 'postgres', port),
    tcpUrl: (database = 'postgres') => `postgresql://postgres@127.0.0.1:${port}/${database}`,
    logText: () => readFileSync(join(dir, 'log'), 'utf8'),
    // A fresh empty database; gives its URL.
    createDatabase: (name) => createDatabaseAt(pg.url, name),
    async start() { startCluster(dir, port, true); },
    async stop() { stopCluster(dir); },
    // As a power cut would leave it: no checkpoint, unlogged tables emptied at the next start.
    async crash() { stopCluster(dir, 'immediate'); },
    async remove() {
      stopCluster(dir, 'immediate');
      rmSync(dir, { recursive: true, force: true });
    },
  };
  return pg;
}

// A fresh database on the cluster whose admin URL is `adminUrl` (as KESTRUNE_TEST_DATABASE
// gives it); gives its URL.
export function createDatabaseAt(adminUrl, name = `kestrune_${process.pid}_${++databases}`) {
  createDatabase(adminUrl, name);
  return adminUrl.replace(/^(postgres(?:ql)?:\/\/[^/?]*\/)[^?]*/, `$1${name}`);
}

function createDatabase(adminUrl, name) {
  if (!/^[a-z0-9_]+$/.test(name)) throw new Error(`not a database name for the tests: ${name}`);
  const r = spawnSync('createdb', ['--maintenance-db', adminUrl, name], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`createdb ${name} failed: ${r.stderr}`);
}

async function main(argv) {
  if (argv[0] === 'start' && argv[1]) {
    const dir = resolve(argv[1]);
    if (existsSync(dir)) { stopCluster(dir, 'immediate'); rmSync(dir, { recursive: true, force: true }); }
    mkdirSync(dir, { recursive: true });
    makeCluster(dir);
    startCluster(dir, socketOnlyPort, false);
    console.log(socketUrl(dir));
    return 0;
  }
  if (argv[0] === 'stop' && argv[1]) {
    const dir = resolve(argv[1]);
    stopCluster(dir, 'immediate');
    rmSync(dir, { recursive: true, force: true });
    return 0;
  }
  if (argv[0] === '--' && argv.length > 1) {
    const pg = await startPostgres();
    try {
      const child = spawn(argv[1], argv.slice(2), { stdio: 'inherit', env: { ...process.env, KESTRUNE_TEST_DATABASE: pg.url } });
      return await new Promise((r) => child.once('exit', (code, signal) => r(code ?? (signal ? 1 : 0))));
    } finally {
      await pg.remove();
    }
  }
  console.error('usage: postgres.js -- CMD ARGS… | start DIR | stop DIR');
  return 2;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).then((code) => process.exit(code), (e) => { console.error(e.message); process.exit(1); });
}
