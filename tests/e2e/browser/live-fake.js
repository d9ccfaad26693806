// A stand-in for the monitoring server's device list on the loopback service server,
// answering GET /api/live2/devices in the server's shape. The test sets what it answers:
//   fake.devices = [...]; fake.mode = 'ok' | 'fail' | 'not-json' | 'hold' | 'oversized' | 'endless'
// 'hold' keeps the answer back until `await fake.release()`, which resolves once the page
// has had the answers let go (the request waits meanwhile); 'oversized' is a whole answer of
// OVERSIZED_BYTES with its Content-Length; 'endless' streams white space with no length until
// the page hangs up (counted in fake.hungUp).
import { Readable } from 'node:stream';
import { requestLog } from './request-log.js';

export const LIVE_HOST = 'mon.test:9222';
export const OVERSIZED_BYTES = 8 * 1024 * 1024 + 1;
export const LIVE_CONFIG = { monitoringServer: `http://${LIVE_HOST}/?key=read-k` };

export function fakeDeviceList(app) {
  const held = [];
  const log = requestLog(app.page);
  const fake = {
    devices: [],
    mode: 'ok',
    hungUp: 0,
    get hits() { return app.tileServer.requests.filter((r) => r.host === LIVE_HOST).length; },
    keys: () => app.tileServer.requests.filter((r) => r.host === LIVE_HOST).map((r) => r.query.key),
    async release() {
      const sent = held.splice(0).map((answer) => answer());
      for (const rec of sent) await log.ended(app.tileServer, rec);
    },
  };
  const answerNow = () => {
    if (fake.mode === 'fail') return { status: 502, body: 'bad gateway' };
    if (fake.mode === 'not-json') return { status: 200, body: '<html>no</html>' };
    if (fake.mode === 'oversized') {
      const body = Buffer.alloc(OVERSIZED_BYTES, ' ');
      return { status: 200, headers: { 'content-type': 'application/json', 'content-length': String(body.length) }, body };
    }
    if (fake.mode === 'endless') return { status: 200, headers: { 'content-type': 'application/json' }, body: endless(fake) };
    return { status: 200, body: { ok: true, devices: fake.devices } };
  };
  app.tileServer.answer(`/${LIVE_HOST}/api/live2/devices`, (rec) => {
    if (fake.mode !== 'hold') return answerNow();
    const body = { status: 200, body: { ok: true, devices: fake.devices } };
    return new Promise((resolve) => held.push(() => { resolve(body); return rec; }));
  });
  return fake;
}

function endless(fake) {
  const chunk = Buffer.alloc(64 * 1024, ' ');
  const body = new Readable({ read() { this.push(chunk); } });
  body.on('close', () => { fake.hungUp += 1; });
  return body;
}
