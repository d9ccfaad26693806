// The device list as one shared body: its ETag and 304, gzip for pollers that take it, how soon a report shows in it (at once
// for a small list, within 2 s for thousands of devices), removals, a restart right after
// reports, and polls answered while another process holds the database's write lock.
import assert from 'node:assert/strict';
import { get } from 'node:http';
import { gunzipSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { backend, holdWriteLock, liveToken, runCli, sqlite as sql, startServer } from './harness.js';

const LISTED_WITHIN_MS = 2000;  // the bound docs/server.md gives

const poll = async (server, etag) => {
  const r = await fetch(`${server.url}/api/live2/devices`, { headers: etag ? { 'If-None-Match': etag } : {} });
  return { status: r.status, etag: r.headers.get('etag'), cache: r.headers.get('cache-control'), body: r.status === 200 ? await r.json() : null };
};

// Polls until `seen` holds for an answer; gives the milliseconds it took (fails past the bound).
async function untilListed(server, seen) {
  const t0 = Date.now();
  for (;;) {
    const r = await poll(server);
    if (r.status === 200 && seen(r.body.devices)) return Date.now() - t0;
    assert.ok(Date.now() - t0 < LISTED_WITHIN_MS, `not listed within ${LISTED_WITHIN_MS} ms`);
    await new Promise((res) => setTimeout(res, 50));
  }
}

const report = (server, id, token, lat) => fetch(`${server.url}/?id=${id}&lat=${lat}&lon=37&token=${token}`);

describe('the ETag of the device list', () => {
  test('the same body keeps its tag and answers 304; a new report gives a new tag', async () => {
    const server = await startServer();
    try {
      const token = await liveToken(server.url, 'car-1');
      assert.equal((await report(server, 'car-1', token, 55)).status, 200);
      const first = await poll(server);
      assert.equal(first.status, 200);
      assert.match(first.etag, /^"[0-9a-f-]+"$/);
      assert.equal(first.cache, 'no-cache');  // kept by a browser, asked again with its tag
      assert.equal((await poll(server)).etag, first.etag);
      for (const tag of [first.etag, `W/${first.etag}`, `"other", ${first.etag}`, '*']) {
        const again = await poll(server, tag);
        assert.equal(again.status, 304, tag);
        assert.equal(again.etag, first.etag, tag);
      }
      assert.equal((await poll(server, '"other"')).status, 200);

      assert.equal((await report(server, 'car-1', token, 56)).status, 200);
      const t0 = Date.now();
      let changed;
      while (!changed) {
        const r = await poll(server, first.etag);
        if (r.status === 200) changed = r;
        else assert.ok(Date.now() - t0 < LISTED_WITHIN_MS, 'the tag stayed after a new report');
      }
      assert.notEqual(changed.etag, first.etag);
      assert.equal(changed.body.devices[0].lat, 56);
      assert.equal((await poll(server, changed.etag)).status, 304);
    } finally {
      await server.stop();
    }
  });
});

// A poll as sent, the body as it came (no decoding, unlike fetch).
const rawPoll = (server, headers) => new Promise((resolve, reject) => {
  get(`${server.url}/api/live2/devices`, { headers }, (res) => {
    const parts = [];
    res.on('data', (d) => parts.push(d));
    res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
  }).on('error', reject);
});

describe('the device list gzipped', () => {
  test('a poller that accepts gzip gets the same list gzipped, with its own tag; others get it plain', async () => {
    const server = await startServer();
    try {
      const token = await liveToken(server.url, 'car-1');
      assert.equal((await report(server, 'car-1', token, 55)).status, 200);
      const plain = await rawPoll(server, {});
      assert.equal(plain.headers['content-encoding'], undefined);
      assert.equal(JSON.parse(plain.body).devices[0].deviceId, 'car-1');
      const cases = [
        ['gzip', true], ['deflate, gzip;q=0.5', true], ['X-GZIP', true], ['*', true], ['br, gzip ; q=1', true],
        ['', false], ['identity', false], ['gzip;q=0', false], ['gzip; q=0.000, br', false], ['deflate', false],
      ];
      for (const [accept, gzipped] of cases) {
        const r = await rawPoll(server, accept ? { 'Accept-Encoding': accept } : {});
        assert.equal(r.status, 200, accept);
        assert.equal(r.headers.vary, 'Accept-Encoding', accept);
        assert.equal(r.headers['content-encoding'], gzipped ? 'gzip' : undefined, accept);
        assert.equal((gzipped ? gunzipSync(r.body) : r.body).toString(), plain.body.toString(), accept);
        assert.equal(r.headers.etag === plain.headers.etag, !gzipped, accept);
        // Each form's tag answers 304 for that form only.
        const again = await rawPoll(server, { ...(accept ? { 'Accept-Encoding': accept } : {}), 'If-None-Match': r.headers.etag });
        assert.equal(again.status, 304, accept);
        if (gzipped) assert.equal((await rawPoll(server, { 'If-None-Match': r.headers.etag })).status, 200, accept);
      }
    } finally {
      await server.stop();
    }
  });
});

describe('a list of 5,000 devices', () => {
  let server, token;
  before(async () => {
    server = await startServer();
    token = await liveToken(server.url, 'car-new');
    // Another process adds the crowd, as an import would; the list notices by itself.
    sql(server.dataDir, `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999)
      INSERT INTO live_devices(id, lat, lon, speed_kmh, altitude, battery, fix_ms)
      SELECT ${backend === 'sqlite' ? "printf('crowd-%04d', i)" : "format('crowd-%s', lpad(i::text, 4, '0'))"}, 55 + i * 1e-5, 37, 10, 150, 80, ${Date.now()} FROM n;`);
    await untilListed(server, (d) => d.length === 5000);
  });
  after(() => server.stop());

  test('a report shows within the bound, a name too, and a removed device goes', async () => {
    assert.equal((await report(server, 'car-new', token, 54.5)).status, 200);
    await untilListed(server, (d) => d.some((x) => x.deviceId === 'car-new' && x.lat === 54.5));
    assert.equal(runCli(['device', 'car-new', 'Экипаж 12', '--data', server.dataDir]).code, 0);
    await untilListed(server, (d) => d.some((x) => x.deviceId === 'car-new' && x.name === 'Экипаж 12'));
    assert.equal(runCli(['live-remove', 'car-new', '--data', server.dataDir]).code, 0);
    await untilListed(server, (d) => d.length === 5000 && !d.some((x) => x.deviceId === 'car-new'));
  });

  test('polls are answered while another process holds the write lock', async () => {
    const crowdToken = await liveToken(server.url, 'crowd-lock');
    const release = await holdWriteLock(server.dataDir);
    try {
      const waiting = report(server, 'crowd-lock', crowdToken, 60);
      for (let i = 0; i < 5; i++) {
        const t0 = Date.now();
        const r = await poll(server);
        assert.equal(r.status, 200);
        assert.ok(r.body.devices.length >= 5000);
        assert.ok(Date.now() - t0 < 1000, `a poll took ${Date.now() - t0} ms under the lock`);
        await new Promise((res) => setTimeout(res, 200));
      }
      await release();
      assert.equal((await waiting).status, 200);
    } finally {
      await release();
    }
    await untilListed(server, (d) => d.some((x) => x.deviceId === 'crowd-lock' && x.lat === 60));
  });
});

describe('a restart right after reports', () => {
  test('SIGTERM keeps every position reported before it', async () => {
    let server = await startServer();
    const dataDir = server.dataDir;
    const ids = Array.from({ length: 20 }, (_, i) => `car-${i}`);
    const tokens = await Promise.all(ids.map((id) => liveToken(server.url, id)));
    await Promise.all(ids.map((id, i) => report(server, id, tokens[i], 55)));
    const acks = await Promise.all(ids.map((id, i) => report(server, id, tokens[i], 50 + i)));
    assert.deepEqual([...new Set(acks.map((r) => r.status))], [200]);
    await server.stop();
    server = await startServer({ dataDir });
    try {
      const { body } = await poll(server);
      assert.deepEqual(body.devices.map((d) => [d.deviceId, d.lat]).sort(), ids.map((id, i) => [id, 50 + i]).sort());
    } finally {
      await server.stop();
    }
  });
});
