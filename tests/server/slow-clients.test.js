// Slow clients over real sockets: headers trickled a line at a time, a slow tile upstream. The
// API keeps answering, a head has a bound on its whole time, busy tile workers answer 503, and
// the log names the client of a request that never arrived whole.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { jsonRequest, portOf, rawConnection, startServer, startTileUpstream, waitForLog } from './harness.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Opens `n` connections that send a request line and then one header line every `everyMs`.
async function trickle(server, n, everyMs) {
  const conns = Array.from({ length: n }, () => rawConnection(portOf(server)));
  await Promise.all(conns.map((c) => c.connected));
  await Promise.all(conns.map((c) => c.write('GET /api/live2/devices HTTP/1.1\r\nHost: x\r\n')));
  let line = 0;
  const timer = setInterval(() => { for (const c of conns) c.write(`X-Slow-${line}: 1\r\n`); line++; }, everyMs);
  return { conns, stop: () => { clearInterval(timer); for (const c of conns) c.sock.destroy(); } };
}

describe('slow clients', () => {
  let upstream;
  before(async () => { upstream = await startTileUpstream(); });
  after(() => upstream.close());

  test('80 connections trickling headers hold no worker: the device list is answered at once', async () => {
    const server = await startServer();
    const slow = await trickle(server, 80, 500);
    try {
      await sleep(1500);
      const t0 = Date.now();
      const res = await fetch(`${server.url}/api/live2/devices`, { signal: AbortSignal.timeout(5000) });
      assert.equal(res.status, 200);
      assert.ok(Date.now() - t0 < 2000, `answered after ${Date.now() - t0} ms`);
    } finally {
      slow.stop();
      await server.stop();
    }
  });

  test('a head still incomplete after requestHeadSeconds gets 408, logged with its client and true duration', async () => {
    const server = await startServer({ config: { requestHeadSeconds: 2 } });
    const slow = await trickle(server, 3, 300);
    try {
      const answers = await Promise.race([Promise.all(slow.conns.map((c) => c.closed)), sleep(6000).then(() => null)]);
      assert.ok(answers, 'the server did not end the slow connections');
      for (const a of answers) assert.match(a, /^HTTP\/1\.1 408 /);
      const line = await waitForLog(server, / 408 /);
      const m = /^\d{4}-\d\d-\d\dT[\d:.]+Z 127\.0\.0\.1 GET \/api\/live2\/devices 408 \d+ ([\d.]+)ms$/.exec(line);
      assert.ok(m, line);
      assert.ok(Number(m[1]) >= 1900 && Number(m[1]) < 5000, line);
      // A request line the parser cannot read is logged with its client too.
      const junk = rawConnection(portOf(server));
      await junk.connected;
      await junk.write('NOT-HTTP\r\n\r\n');
      assert.match(await junk.closed, /^HTTP\/1\.1 400 /);
      assert.match(await waitForLog(server, / 400 /), /Z 127\.0\.0\.1 \S+ \S+ 400 /);
    } finally {
      slow.stop();
      await server.stop();
    }
  });

  test('a body still coming after requestReadSeconds is cut off with 408: the bound is on the whole request', async () => {
    const server = await startServer({ config: { requestReadSeconds: 2 } });
    try {
      const c = rawConnection(portOf(server));
      await c.connected;
      await c.write('POST /api/live2/report HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n');
      // Ten bytes every 300 ms: each read is quick, the whole would take 30 s.
      const timer = setInterval(() => c.write('          '), 300);
      const answer = await Promise.race([c.closed, sleep(6000).then(() => null)]);
      clearInterval(timer);
      c.sock.destroy();
      assert.ok(answer, 'the server kept reading the slow body');
      assert.match(answer, /^HTTP\/1\.1 408 /);
      assert.match(await waitForLog(server, / 408 /), /127\.0\.0\.1 POST \/api\/live2\/report 408 /);
    } finally {
      await server.stop();
    }
  });

  test('64 tiles on a slow upstream do not stall the API; past the tile workers they get 503', async () => {
    const server = await startServer({
      config: { tileWorkers: 4, tiles: { upstreams: { slow: `${upstream.base}/slow/{z}/{x}/{y}.png` } } },
    });
    try {
      const tiles = Array.from({ length: 64 }, (_, i) =>
        fetch(`${server.url}/tiles/slow/8/${i}/1.png`).then(async (r) => ({ status: r.status, retry: r.headers.get('retry-after'), body: await r.text() })));
      await sleep(200);
      const t0 = Date.now();
      const list = await jsonRequest(`${server.url}/api/live2/devices`);
      assert.equal(list.status, 200);
      assert.ok(Date.now() - t0 < 1500, `device list after ${Date.now() - t0} ms`);
      const done = await Promise.all(tiles);
      const served = done.filter((r) => r.status === 200).length;
      const refused = done.filter((r) => r.status === 503);
      assert.ok(served >= 4, `${served} tiles served`);
      assert.equal(served + refused.length, 64);
      assert.ok(refused.length > 0);
      assert.equal(refused[0].retry, '1');
      assert.equal(JSON.parse(refused[0].body).ok, false);
    } finally {
      await server.stop();
    }
  });
});
