// kestrune-server (build/kestrune-server) as the monitoring server of a test, on a free
// loopback port with its own data folder, and devices that report to it the way phones
// do: the OsmAnd form (GET /?id=..&lat=..&token=..) and the JSON POST of /api/live2/report,
// each device with the report token it got once from POST /api/live2/register.
//
//   const server = await startLiveServer({ origins: ['http://127.0.0.1:1234'], port });  // port 0: any
//   await server.osmand({ id: 'a', lat: 55.7, lon: 37.5, speed: 20 }, Date.now());
//   await server.json({ deviceId: 'b', lat: 55.8, lon: 37.6, battery: 80 }, Date.now());
//   server.name('a', 'Экипаж 1');   // the operator's name for a device
//   await server.stop(); await server.restart();   // unreachable, then back on its port
import { startServer, runCli, liveToken } from '../../server/harness.js';

// A server on a port of its choosing would put its admin listener on the next port, which
// another program may hold by then: these servers take any free one.
const ADMIN_ANYWHERE = ['--admin-listen', '127.0.0.1:0'];

export async function startLiveServer({ origins = [], readKey = '', port = 0 } = {}) {
  const config = {
    allowedOrigins: ['kestrune://app', ...origins],
    live: { reportsPerMinute: 100000, registerPerClientPerHour: 100000, ...(readKey ? { readKey } : {}) },
  };
  let server = await startServer({ config, args: port ? ['--listen', `127.0.0.1:${port}`, ...ADMIN_ANYWHERE] : [] });
  const listening = new URL(server.url).port;
  const dataDir = server.dataDir;
  const check = async (res) => {
    if (res.status !== 200) throw new Error(`report refused: ${res.status} ${await res.text()}`);
  };
  // Each device registers once, as a phone is set up once, and keeps its token.
  const tokens = new Map();
  const token = async (id) => {
    if (!tokens.has(id)) tokens.set(id, await liveToken(server.url, id));
    return tokens.get(id);
  };
  return {
    url: server.url,
    log: () => server.log,
    // OsmAnd's speed is in knots; `at` is the fix time in ms.
    async osmand(params, at) {
      const q = new URLSearchParams({ ...params, timestamp: String(Math.round(at / 1000)), token: await token(params.id) });
      await check(await fetch(`${server.url}/?${q}`));
    },
    async json(body, at) {
      await check(await fetch(`${server.url}/api/live2/report`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ ...body, timestamp: new Date(at).toISOString(), token: await token(body.deviceId) }),
      }));
    },
    name(id, name) {
      const r = runCli(['device', id, name, '--data', dataDir]);
      if (r.code !== 0) throw new Error(`naming ${id} failed: ${r.stderr}`);
    },
    stop: () => server.stop(),
    async restart() {
      server = await startServer({ dataDir, config, args: ['--listen', `127.0.0.1:${listening}`, ...ADMIN_ANYWHERE] });
    },
    close: () => server.stop(),
  };
}
