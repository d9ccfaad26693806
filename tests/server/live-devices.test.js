// Live devices against junk: reports without a token, a flood of junk ids, a second
// registration of a taken id, times that would keep a device online for good, devices that
// stopped reporting long ago; and the operator's list and removal.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { jsonRequest, liveToken, runCli, sqlite as sql, startServer } from './harness.js';

const list = async (url) => (await jsonRequest(`${url}/api/live2/devices`)).json.devices;

describe('device tokens', () => {
  test('junk ids and reports without a good token store nothing; a taken id stays its owner\'s', async () => {
    const server = await startServer({ config: { trustedProxies: ['127.0.0.1'] } });
    try {
      const token = await liveToken(server.url, 'car-1');
      const floods = await Promise.all(Array.from({ length: 300 }, (_, i) =>
        fetch(`${server.url}/?id=junk-${i}&lat=55&lon=37`, { headers: { 'X-Forwarded-For': '203.0.113.9' } }).then((r) => r.status)));
      assert.deepEqual([...new Set(floods)].sort(), [401, 429]);  // and the flooding client is stopped
      const noToken = await jsonRequest(`${server.url}/api/live2/report`, { method: 'POST', body: { deviceId: 'car-1', lat: 1, lon: 2 } });
      assert.equal(noToken.status, 401);
      assert.match(noToken.json.error, /токен устройства/);
      for (const bad of ['wrong', token.slice(0, -1), 'x'.repeat(300)])
        assert.equal((await fetch(`${server.url}/?id=car-1&lat=1&lon=2&token=${bad}`)).status, 401, bad);

      // Another client asking for the same id gets nothing; the owner's token keeps working.
      const reuse = await jsonRequest(`${server.url}/api/live2/register`, {
        method: 'POST', headers: { 'X-Forwarded-For': '203.0.113.9' }, body: { deviceId: 'car-1' },
      });
      assert.equal(reuse.status, 409);
      assert.equal(reuse.json.token, undefined);
      assert.equal((await fetch(`${server.url}/?id=car-1&lat=55.5&lon=37.5&token=${token}`)).status, 200);
      assert.deepEqual((await list(server.url)).map((d) => d.deviceId), ['car-1']);

      // A flood of registrations from one client stops at its limit; another client still registers.
      const junk = [];
      for (let i = 0; i < 80; i++) {
        junk.push((await jsonRequest(`${server.url}/api/live2/register`, {
          method: 'POST', headers: { 'X-Forwarded-For': '203.0.113.9' }, body: { deviceId: `junk-${i}` },
        })).status);
      }
      assert.ok(junk.includes(429), junk.join());
      assert.ok(junk.filter((s) => s === 200).length <= 60, junk.join());
      const other = await jsonRequest(`${server.url}/api/live2/register`, {
        method: 'POST', headers: { 'X-Forwarded-For': '198.51.100.7' }, body: { deviceId: 'car-2' },
      });
      assert.equal(other.status, 200);
    } finally {
      await server.stop();
    }
  });

  test('devices unseen for pruneDays go at the next start; the operator lists and removes devices', async () => {
    let server = await startServer({ config: { live: { pruneDays: 30 } } });
    const dataDir = server.dataDir;
    const tokens = {};
    for (const id of ['old-1', 'old-2', 'fresh-1']) {
      tokens[id] = await liveToken(server.url, id);
      assert.equal((await fetch(`${server.url}/?id=${id}&lat=55&lon=37&token=${tokens[id]}`)).status, 200);
    }
    await server.stop();
    const days31 = 31 * 24 * 3600 * 1000;
    sql(dataDir, `UPDATE live_tokens SET created_ms = created_ms - ${days31} WHERE id LIKE 'old-%';
                  UPDATE live_devices SET fix_ms = fix_ms - ${days31} WHERE id LIKE 'old-%';
                  UPDATE live_tokens SET created_ms = created_ms - ${days31} WHERE id = 'fresh-1';`);
    server = await startServer({ dataDir, config: { live: { pruneDays: 30 } } });
    try {
      assert.equal((await fetch(`${server.url}/?id=fresh-1&lat=55&lon=37&token=${tokens['fresh-1']}`)).status, 200);
      assert.deepEqual((await list(server.url)).map((d) => d.deviceId), ['fresh-1']);
      assert.equal((await fetch(`${server.url}/?id=old-1&lat=55&lon=37&token=${tokens['old-1']}`)).status, 401);

      const listed = runCli(['live-devices', '--data', dataDir]);
      assert.equal(listed.code, 0, listed.stderr);
      assert.deepEqual(listed.stdout.trim().split('\n').map((l) => l.split('\t')[0]), ['fresh-1']);
      assert.match(listed.stdout, /последний отчёт \d{4}-/);
      assert.equal(runCli(['live-remove', 'fresh-1', '--data', dataDir]).code, 0);
      assert.equal(runCli(['live-remove', 'fresh-1', '--data', dataDir]).code, 1);
      assert.equal((await fetch(`${server.url}/?id=fresh-1&lat=55&lon=37&token=${tokens['fresh-1']}`)).status, 401);
      assert.deepEqual(await list(server.url), []);
      assert.equal((await jsonRequest(`${server.url}/api/live2/register`, { method: 'POST', body: { deviceId: 'fresh-1' } })).status, 200);
    } finally {
      await server.stop();
    }
  });
});

describe('report times', () => {
  test('times outside 2000 .. now + 1 day are refused and never make a device online', async () => {
    const server = await startServer();
    try {
      const token = await liveToken(server.url, 'clock-1');
      const nowS = Math.floor(Date.now() / 1000);
      const refused = ['1e300', '9.3e18', '9300000000000000000', '946684799', String(nowS + 2 * 86400), '-5'];
      for (const t of refused) {
        const r = await jsonRequest(`${server.url}/?id=clock-1&lat=55&lon=37&timestamp=${t}&token=${token}`);
        assert.equal(r.status, 400, t);
        assert.equal(typeof r.json.error, 'string');
      }
      for (const timestamp of [1e300, 9.3e18, '292278994-08-17T07:12:55Z', '1999-12-31T23:59:59Z']) {
        const r = await jsonRequest(`${server.url}/api/live2/report`, {
          method: 'POST', body: { deviceId: 'clock-1', lat: 55, lon: 37, timestamp, token },
        });
        assert.equal(r.status, 400, String(timestamp));
      }
      assert.deepEqual(await list(server.url), []);
      // Inside the window: an hour ahead counts as now, an hour ago is kept as sent.
      assert.equal((await fetch(`${server.url}/?id=clock-1&lat=55&lon=37&timestamp=${nowS + 3600}&token=${token}`)).status, 200);
      const [d] = await list(server.url);
      assert.ok(Math.abs(Date.parse(d.lastUpdate) - Date.now()) < 60000, d.lastUpdate);
    } finally {
      await server.stop();
    }
  });
});
