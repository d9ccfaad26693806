// What the bench runs against: one database, N server processes on it (each pinned to its own
// cores) and, with --nginx, nginx in front of them as the one address the clients use.
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, tempDir, writeJson } from '../../tests/server/harness.js';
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

const databases = { sqlite: sqliteDatabase };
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
      },
    };
  } catch (e) {
    await Promise.all(servers.map((s) => s.stop()));
    await database.stop();
    throw e;
  }
}
