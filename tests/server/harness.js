// Runs build/kestrune-server on a loopback port with a fresh data folder, and the small
// loopback peers its tests need (an SMTP sink, a tile upstream).
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { connect, createServer as createTcpServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createDatabaseAt, startPostgres } from './postgres.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
// KESTRUNE_SERVER_EXE runs the tests or a bench against another build of the server.
export const serverExe = process.env.KESTRUNE_SERVER_EXE || join(root, 'build', 'kestrune-server');

// KESTRUNE_TEST_DATABASE picks the backend every started server uses: unset (or "sqlite") the
// SQLite file in its data folder; "postgresql" a throw-away cluster of this test process; a
// postgresql:// URL of a running cluster's admin database (`node tests/server/postgres.js --`
// gives one). With PostgreSQL each data folder gets a fresh database of its own, which a
// restarted server and the operator's commands on that folder find again.
const testDatabase = process.env.KESTRUNE_TEST_DATABASE || 'sqlite';
if (!/^(sqlite|postgresql|postgres(ql)?:\/\/.*)$/.test(testDatabase)) {
  throw new Error(`KESTRUNE_TEST_DATABASE must be sqlite, postgresql or a postgresql:// URL, not ${testDatabase}`);
}
export const backend = testDatabase === 'sqlite' ? 'sqlite' : 'postgresql';
let ownCluster;
const databaseOf = new Map();  // data folder -> its database URL

async function clusterUrl() {
  if (testDatabase !== 'postgresql') return testDatabase;
  if (!ownCluster) {
    ownCluster = startPostgres();
    const pg = await ownCluster;
    process.once('exit', () => spawnSync('rm', ['-rf', pg.dir]));
    // Stopped while this process can still wait for it.
    process.once('beforeExit', () => pg.remove());
  }
  return (await ownCluster).url;
}

// The --database arguments of a data folder's server ([] with SQLite); made on first use.
export async function databaseArgs(dataDir) {
  if (backend === 'sqlite') return [];
  if (!databaseOf.has(dataDir)) databaseOf.set(dataDir, createDatabaseAt(await clusterUrl()));
  return ['--database', databaseOf.get(dataDir)];
}

export function tempDir(prefix = 'kestrune-server-') {
  return mkdtempSync(join(tmpdir(), prefix));
}

export function writeJson(dir, name, value) {
  const path = join(dir, name);
  writeFileSync(path, typeof value === 'string' ? value : JSON.stringify(value));
  return path;
}

// Starts the server; resolves once it prints the address it listens on. `wrapper` runs it
// under another program that then executes it (['taskset', '-c', '4'], strace).
export async function startServer({ dataDir = tempDir(), config, args = [], exe = serverExe, wrapper = [] } = {}) {
  const database = args.includes('--database') ? [] : await databaseArgs(dataDir);
  const argv = ['--data', dataDir, '--listen', '127.0.0.1:0', ...database, ...args];
  if (config) argv.push('--config', typeof config === 'string' ? config : writeJson(tempDir(), 'server.json', config));
  const [program, ...rest] = [...wrapper, exe, ...argv];
  const child = spawn(program, rest, { stdio: ['ignore', 'pipe', 'pipe'] });
  const log = [];
  let stderrTail = '';
  child.stderr.on('data', (d) => {
    stderrTail += d;
    const lines = stderrTail.split('\n');
    stderrTail = lines.pop();
    log.push(...lines);
  });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (https?):\/\/(?:\[[^\]]+\]|[^:]+):(\d+)/.exec(out);
      if (m) {
        const url = `${m[1]}://127.0.0.1:${m[2]}`;
        const adminUrl = /admin \(healthz, metrics\) on (http:\/\/\S+)/.exec(out)?.[1];
        resolve({
          url, adminUrl, dataDir, log, child,
          async stop() {
            if (child.exitCode !== null || child.signalCode !== null) return;
            const done = new Promise((r) => child.once('exit', r));
            child.kill('SIGTERM');
            await done;
          },
          async kill() {
            const done = new Promise((r) => child.once('exit', r));
            child.kill('SIGKILL');
            await done;
          },
        });
      }
    });
    child.once('exit', (code) => reject(new Error(`server exited with ${code}: ${log.join('\n')}${stderrTail}`)));
  });
}

function canListen(port) {
  return new Promise((resolve) => {
    const s = createTcpServer();
    s.once('error', () => resolve(false));
    s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)));
  });
}

// A loopback port P with P … P+count-1 free at the moment of asking. Taken below Linux's
// ephemeral range (32768 and up), so that no port-0 listener or outgoing connection of the
// tests running alongside takes it before the process it is meant for.
export async function freePort(count = 1) {
  for (;;) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    let free = true;
    for (let i = 0; i < count && free; i++) free = await canListen(port + i);
    if (free) return port;
  }
}

// Runs an operator command; gives its exit code and output. On a data folder whose server
// keeps its data in PostgreSQL the command gets that database too.
export function runCli(args) {
  const data = args.indexOf('--data');
  const database = data >= 0 && databaseOf.has(args[data + 1]) ? ['--database', databaseOf.get(args[data + 1])] : [];
  const r = spawnSync(serverExe, [...args, ...database], { encoding: 'utf8' });
  return { code: r.status, stdout: r.stdout, stderr: r.stderr };
}

export async function jsonRequest(url, { method = 'GET', headers = {}, body } = {}) {
  const res = await fetch(url, {
    method,
    headers: body === undefined ? headers : { 'Content-Type': 'application/json', ...headers },
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let json;
  try { json = JSON.parse(text); } catch { json = undefined; }
  return { status: res.status, headers: res.headers, json, text };
}

// A minimal SMTP server that keeps every message it is given.
export function startSmtpSink() {
  const messages = [];
  const server = createTcpServer((sock) => {
    let buf = '';
    let inData = false;
    let current = null;
    sock.write('220 sink ESMTP\r\n');
    sock.on('data', (d) => {
      buf += d.toString('latin1');
      for (;;) {
        if (inData) {
          const end = buf.indexOf('\r\n.\r\n');
          if (end < 0) return;
          current.data = buf.slice(0, end);
          buf = buf.slice(end + 5);
          inData = false;
          messages.push(current);
          sock.write('250 queued\r\n');
          continue;
        }
        const nl = buf.indexOf('\r\n');
        if (nl < 0) return;
        const line = buf.slice(0, nl);
        buf = buf.slice(nl + 2);
        const verb = line.slice(0, 4).toUpperCase();
        if (verb === 'EHLO' || verb === 'HELO') sock.write('250 sink\r\n');
        else if (verb === 'MAIL') { current = { from: line, to: [] }; sock.write('250 ok\r\n'); }
        else if (verb === 'RCPT') { current.to.push(line); sock.write('250 ok\r\n'); }
        else if (verb === 'DATA') { inData = true; sock.write('354 go on\r\n'); }
        else if (verb === 'QUIT') { sock.end('221 bye\r\n'); return; }
        else sock.write('250 ok\r\n');
      }
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `smtp://127.0.0.1:${server.address().port}`,
    messages,
    close: () => new Promise((r) => server.close(r)),
  })));
}

// The text of a message the server sent: base64 body decoded.
export function mailText(message) {
  const [, body] = message.data.split('\r\n\r\n');
  return Buffer.from(body.replace(/\r\n/g, ''), 'base64').toString('utf8');
}

// A tile server counting requests per path. Paths with /missing/ answer 404, /slow/ answer after
// 3 s, /to-same/ and /to-other/ redirect to /t/ on this host or on "localhost".
export function startTileUpstream() {
  const hits = new Map();
  const png = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');
  const server = createHttpServer((req, res) => {
    hits.set(req.url, (hits.get(req.url) ?? 0) + 1);
    if (req.url.includes('/missing/')) { res.writeHead(404); res.end(); return; }
    const port = server.address().port;
    const rest = req.url.replace(/^\/[a-z-]+\//, '/t/');
    if (req.url.startsWith('/to-same/')) { res.writeHead(302, { Location: `http://127.0.0.1:${port}${rest}` }); res.end(); return; }
    if (req.url.startsWith('/to-other/')) { res.writeHead(302, { Location: `http://localhost:${port}${rest}` }); res.end(); return; }
    const send = () => {
      if (res.destroyed) return;
      res.writeHead(200, { 'Content-Type': 'image/png' });
      res.end(png);
    };
    if (req.url.startsWith('/slow/')) setTimeout(send, 3000);
    else send();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    base: `http://127.0.0.1:${server.address().port}`,
    hits, png,
    close: () => { server.closeAllConnections(); return new Promise((r) => server.close(r)); },
  })));
}

// Registration as the page makes it: the pickup token the server hands out with a waiting
// binding is kept per address and device and sent with every later request of that device.
export function binder() {
  const pickups = new Map();
  return async (url, email, deviceId, deviceType = 'desktop') => {
    const kept = pickups.get(`${email}|${deviceId}`);
    const body = { email, deviceId, deviceType, ...(kept ? { pickupToken: kept } : {}) };
    const r = await jsonRequest(`${url}/api/email/register`, { method: 'POST', body });
    if (r.json?.pickupToken) pickups.set(`${email}|${deviceId}`, r.json.pickupToken);
    return r;
  };
}

// Registers a live device; gives its report token.
export async function liveToken(url, id, query = '') {
  const r = await jsonRequest(`${url}/api/live2/register${query}`, { method: 'POST', body: { deviceId: id } });
  if (r.status !== 200) throw new Error(`live registration of ${id} refused: ${r.status} ${r.text}`);
  return r.json.token;
}

// Runs SQL on a data folder's database with the sqlite3 shell, or psql on its PostgreSQL
// database (another process, as an operator's tool would be); gives its output.
export function sqlite(dataDir, text) {
  const r = databaseOf.has(dataDir)
    ? spawnSync('psql', ['-X', '-q', '-A', '-t', '-v', 'ON_ERROR_STOP=1', databaseOf.get(dataDir), '-c', text], { encoding: 'utf8' })
    : spawnSync('sqlite3', [join(dataDir, 'kestrune-server.sqlite'), text], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${databaseOf.has(dataDir) ? 'psql' : 'sqlite3'} failed: ${r.stderr}`);
  return r.stdout.trim();
}

// Takes a data folder's database away under its running server: SQLite's files deleted, or the
// PostgreSQL database dropped (its connections ended).
export function removeDatabase(dataDir) {
  if (!databaseOf.has(dataDir)) {
    for (const f of ['', '-wal', '-shm']) rmSync(join(dataDir, `kestrune-server.sqlite${f}`), { force: true });
    return;
  }
  const url = databaseOf.get(dataDir);
  const name = /^postgres(?:ql)?:\/\/[^/?]*\/([^?]*)/.exec(url)[1];
  const admin = url.replace(`/${name}`, '/postgres');
  const r = spawnSync('dropdb', ['--force', '--maintenance-db', admin, name], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`dropdb failed: ${r.stderr}`);
}

// Another process holding the database's write lock until release() is called: SQLite's one
// lock, or PostgreSQL's locks on the tables the server writes (reads still go on).
export async function holdWriteLock(dataDir) {
  const holder = databaseOf.has(dataDir)
    ? spawn('psql', ['-X', '-q', '-A', '-t', databaseOf.get(dataDir)], { stdio: ['pipe', 'pipe', 'inherit'] })
    : spawn('sqlite3', [join(dataDir, 'kestrune-server.sqlite')], { stdio: ['pipe', 'pipe', 'inherit'] });
  holder.stdin.write(databaseOf.has(dataDir)
    ? "BEGIN; LOCK TABLE live_devices, device_names, live_tokens, document_revisions, document_parts IN EXCLUSIVE MODE; SELECT 'held';\n"
    : "BEGIN IMMEDIATE; INSERT INTO device_names VALUES('lock', 'lock'); SELECT 'held';\n");
  await new Promise((r) => holder.stdout.once('data', r));
  const gone = new Promise((r) => holder.once('exit', r));
  return async () => {
    if (!holder.stdin.writableEnded) holder.stdin.end('ROLLBACK;\n');
    await gone;
  };
}

// The port of a started server's URL.
export const portOf = (server) => Number(new URL(server.url).port);

// A raw TCP connection to the server, collecting whatever it answers until it closes.
export function rawConnection(port) {
  const sock = connect({ host: '127.0.0.1', port });
  let answer = '';
  sock.on('data', (d) => { answer += d.toString('latin1'); });
  sock.on('error', () => {});
  const closed = new Promise((resolve) => sock.once('close', () => resolve(answer)));
  return {
    sock,
    closed,
    connected: new Promise((resolve) => sock.once('connect', resolve)),
    write: (text) => new Promise((resolve) => {
      if (sock.destroyed) return resolve(false);
      sock.write(text, (err) => resolve(!err));
    }),
    answer: () => answer,
  };
}

// Lines of the server's log that arrive while `action` runs and up to `ms` after it.
export async function waitForLog(server, pattern, ms = 5000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const line = server.log.find((l) => pattern.test(l));
    if (line) return line;
    if (Date.now() > deadline) throw new Error(`no log line ${pattern} in:\n${server.log.join('\n')}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// The server's peak resident memory in MB.
export const peakRssMb = (server) =>
  Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${server.child.pid}/status`, 'utf8'))[1]) / 1024;
