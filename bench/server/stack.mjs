// What the bench runs against: one database, N server processes on it (each pinned to its own
// cores) and, with --nginx, nginx in front of them as the one address the clients use.
import { spawnSync } from 'node:child_process';
import { readFileSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, tempDir, writeJson } from '../../tests/server/harness.js';
import { createDatabaseAt, startPostgres } from '../../tests/server/postgres.js';
import { processTree } from './proc.mjs';
import { startNginx } from './nginx.mjs';

const fileBytes = (path) => {
  try {
    return statSync(path).size;
  } catch {
    return 0;
  }
};

// SQLite: one data folder shared by every process; its size is the database file and its WAL.
function sqliteDatabase() {
  const dataDir = tempDir('kestrune-bench-data-');
  const file = join(dataDir, 'kestrune-server.sqlite');
  return {
    name: 'SQLite',
    dataDir: () => dataDir,
    serverArgs: [],
    bytes: async () => fileBytes(file) + fileBytes(`${file}-wal`),
    pid: null,
    stop: async () => {},
  };
}

// PostgreSQL: the tests' throw-away cluster (tests/server/postgres.js, with its settings:
// fsync off, 32 MB of shared buffers), its processes pinned to their cores; its size is
// pg_database_size of the bench's database.
async function postgresDatabase(options) {
  const pg = await startPostgres();
  const postmaster = Number(readFileSync(join(pg.dir, 'data', 'postmaster.pid'), 'utf8').split('\n')[0]);
  // Backends forked later take the postmaster's cores.
  for (const pid of processTree(postmaster)) spawnSync('taskset', ['-a', '-p', '-c', options.postgresCores, String(pid)], { stdio: 'ignore' });
  const url = createDatabaseAt(pg.url, 'kestrune_bench');
  const dataDir = tempDir('kestrune-bench-data-');
  return {
    name: 'PostgreSQL',
    dataDir: () => dataDir,
    serverArgs: ['--database', url],
    bytes: async () => {
      const r = spawnSync('psql', [url, '-Atc', 'SELECT pg_database_size(current_database())'], { encoding: 'utf8' });
      if (r.status !== 0) throw new Error(`psql: ${r.stderr}`);
      return Number(r.stdout.trim());
    },
    pid: postmaster,
    stop: () => pg.remove(),
  };
}

const databases = { sqlite: sqliteDatabase, postgresql: postgresDatabase };
export const backends = Object.keys(databases);

// `settings` is the server's settings file; `options` as bench/server/options.mjs gives them.
export async function startStack(options, settings) {
  const database = await databases[options.backend](options);
  const logDir = tempDir('kestrune-bench-logs-');
  const servers = [];
  try {
    for (let i = 0; i < options.processes; i++) {
      // Each its own log file, as journald would take it: nothing of it reaches the bench.
      const config = writeJson(logDir, `server-${i}.json`, {
        ...settings,
        ...(options.databaseConnections ? { databaseConnections: options.databaseConnections } : {}),
        logFile: join(logDir, `server-${i}.log`),
        // nginx names the client; the server's per-client limits then count by it.
        ...(options.nginx ? { trustedProxies: ['127.0.0.1'] } : {}),
      });
      servers.push(await startServer({
        dataDir: database.dataDir(), config, wrapper: ['taskset', '-c', options.serverCores[i]],
        args: [...database.serverArgs, '--admin-listen', 'off'],
      }));
    }
    const nginx = options.nginx
      ? await startNginx({ ports: servers.map((s) => Number(new URL(s.url).port)), cores: options.nginxCores })
      : null;
    return {
      url: nginx ? nginx.url : servers[0].url,
      // Without nginx, the clients are shared out over the processes' own addresses.
      urls: nginx ? [nginx.url] : servers.map((s) => s.url),
      servers,
      nginx,
      database,
      async stop() {
        await nginx?.stop();
        await Promise.all(servers.map((s) => s.stop()));
        await database.stop();
        for (const dir of [logDir, database.dataDir(), nginx?.dir]) if (dir) rmSync(dir, { recursive: true, force: true });
      },
    };
  } catch (e) {
    await Promise.all(servers.map((s) => s.stop()));
    await database.stop();
    throw e;
  }
}
