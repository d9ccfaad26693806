// The admin listener over real sockets: /healthz and /metrics apart from the public address,
// the metrics read back by a strict reader of the text format, the health check failing when
// the database or the disk does, and the admin address settings.
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { parsePrometheusText, sampleValue } from './prometheus-text.js';
import {
  backend, freePort, jsonRequest, liveToken, removeDatabase, runCli, startServer, startTileUpstream, tempDir,
} from './harness.js';

const state = {
  version: 1, counters: {}, waypoints: [], waypointSets: [], activeSetId: null,
  tracks: [], routes: [], gpxFiles: [], map: {}, settings: {},
};

async function scrape(adminUrl) {
  const res = await fetch(`${adminUrl}/metrics`);
  assert.equal(res.status, 200);
  assert.match(res.headers.get('content-type'), /^text\/plain; version=0\.0\.4/);
  return parsePrometheusText(await res.text());
}

describe('admin listener', () => {
  let server, upstream;
  before(async () => {
    upstream = await startTileUpstream();
    server = await startServer({
      config: { tiles: { upstreams: { topo: `${upstream.base}/topo/{z}/{x}/{y}.png` } } },
    });
  });
  after(async () => { await server.stop(); await upstream.close(); });

  test('it answers health on loopback, apart from the public address, which knows neither path', async () => {
    assert.match(server.adminUrl, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.notEqual(server.adminUrl, server.url);
    const health = await jsonRequest(`${server.adminUrl}/healthz`);
    assert.equal(health.status, 200);
    assert.equal(health.json.ok, true);
    assert.equal(health.json.database, 'ok');
    assert.ok(health.json.diskFreeBytes > health.json.minFreeBytes);
    for (const path of ['/healthz', '/metrics']) assert.equal((await fetch(`${server.url}${path}`)).status, 404, path);
    const other = await jsonRequest(`${server.adminUrl}/api/live2/devices`);
    assert.equal(other.status, 404);
    assert.equal(typeof other.json.error, 'string');
  });

  test('metrics count requests by route, pushes, devices online and the tile cache', async () => {
    const reporters = [['m-1', 0], ['m-2', 0], ['m-old', 600]];
    const tokens = Object.fromEntries(await Promise.all(reporters.map(async ([id]) => [id, await liveToken(server.url, id)])));
    const before = await scrape(server.adminUrl);
    const now = Math.floor(Date.now() / 1000);
    for (let i = 0; i < 3; i++) assert.equal((await fetch(`${server.url}/api/live2/devices`)).status, 200);
    for (const [id, ago] of reporters)
      assert.equal((await fetch(`${server.url}/?id=${id}&lat=55&lon=37&timestamp=${now - ago}&token=${tokens[id]}`)).status, 200);
    for (const path of ['/no/such/path', '/tiles/topo/1/0/0.png', '/tiles/topo/2/1/1.png'])
      await (await fetch(`${server.url}${path}`)).arrayBuffer();
    await (await fetch(`${server.url}/api/live2/devices`, { method: 'PATCH' })).arrayBuffer();
    const reg = await jsonRequest(`${server.url}/api/email/register`, {
      method: 'POST', body: { email: 'ops@example.ru', deviceId: 'desk-1' },
    });
    const body = JSON.stringify(state);
    const pushed = await jsonRequest(`${server.url}/api/sync/push`, {
      method: 'POST', headers: { 'X-Sync-Email': 'ops@example.ru', 'X-Sync-Key': reg.json.syncKey }, body,
    });
    assert.equal(pushed.status, 200);

    const m = await scrape(server.adminUrl);
    const added = (name, labels) => sampleValue(m, name, labels) - sampleValue(before, name, labels, 0);
    const requests = (route, method, code) =>
      added('kestrune_http_requests_total', { route, method, code: String(code) });
    assert.equal(requests('/api/live2/devices', 'GET', 200), 3);
    assert.equal(requests('/', 'GET', 200), 3);
    assert.equal(requests('/tiles/{name}/{z}/{x}/{y}', 'GET', 200), 2);
    assert.equal(requests('other', 'GET', 404), 1);
    const otherMethod = m.samples.filter((x) => x.name === 'kestrune_http_requests_total' && x.labels.method === 'other');
    assert.deepEqual(otherMethod.map((x) => [x.labels.route, x.value]), [['/api/live2/devices', 1]]);
    assert.equal(added('kestrune_http_request_duration_seconds_count', { route: '/', method: 'GET' }), 3);
    assert.equal(added('kestrune_http_request_duration_seconds_bucket', { route: '/', method: 'GET', le: '+Inf' }), 3);
    assert.equal(sampleValue(m, 'kestrune_sync_pushes_total'), 1);
    assert.equal(sampleValue(m, 'kestrune_sync_push_bytes_total'), Buffer.byteLength(body));
    assert.equal(sampleValue(m, 'kestrune_live_devices'), 3);
    assert.equal(sampleValue(m, 'kestrune_live_devices_online'), 2);
    assert.equal(sampleValue(m, 'kestrune_tile_cache_tiles'), 2);
    if (backend === 'sqlite') {
      const files = ['', '-wal'].map((s) => join(server.dataDir, `kestrune-server.sqlite${s}`));
      assert.equal(sampleValue(m, 'kestrune_database_bytes'), files.reduce((n, f) => n + statSync(f).size, 0));
    } else {
      assert.ok(sampleValue(m, 'kestrune_database_bytes') > 1e6);  // pg_database_size
    }
    assert.equal(sampleValue(m, 'kestrune_tile_cache_bytes'), statSync(join(server.dataDir, 'tile-cache.sqlite')).size
      + (statSync(join(server.dataDir, 'tile-cache.sqlite-wal'), { throwIfNoEntry: false })?.size ?? 0));
    assert.equal(sampleValue(m, 'kestrune_database_up'), 1);
    // The client's paths and methods never become labels.
    const labels = m.samples.flatMap((s) => Object.values(s.labels));
    assert.ok(!labels.some((v) => v.includes('/no/') || v.includes('PATCH') || v.includes('/1/0/0')), labels.join(' '));
  });
});

describe('health check faults', () => {
  const cases = [
    { name: 'less disk space than minFreeBytes', config: { admin: { minFreeBytes: 2 ** 50 } }, error: /мало места на диске/ },
    {
      name: 'the database gone',
      config: {},
      spoil: removeDatabase,
      error: /база данных недоступна/,
      databaseDown: true,
    },
  ];
  for (const c of cases) {
    test(`${c.name}: 503 with the reason`, async () => {
      const server = await startServer({ config: c.config });
      try {
        c.spoil?.(server.dataDir);
        const health = await jsonRequest(`${server.adminUrl}/healthz`);
        assert.equal(health.status, 503);
        assert.equal(health.json.ok, false);
        assert.match(health.json.error, c.error);
        const m = await scrape(server.adminUrl);
        assert.equal(sampleValue(m, 'kestrune_database_up'), c.databaseDown ? 0 : 1);
      } finally {
        await server.stop();
      }
    });
  }
});

describe('admin address settings', () => {
  test('by default the port after the public one; admin.listen and --admin-listen set it or turn it off', async () => {
    const port = await freePort(2);
    const derived = await startServer({ args: ['--listen', `127.0.0.1:${port}`] }).catch((e) => e);
    if (derived instanceof Error) throw derived;
    try {
      assert.equal(derived.adminUrl, `http://127.0.0.1:${port + 1}`);
    } finally {
      await derived.stop();
    }
    const adminPort = await freePort();
    const fromFile = await startServer({ config: { admin: { listen: `127.0.0.1:${adminPort}` } } });
    try {
      assert.equal(fromFile.adminUrl, `http://127.0.0.1:${adminPort}`);
      assert.equal((await fetch(`${fromFile.adminUrl}/healthz`)).status, 200);
    } finally {
      await fromFile.stop();
    }
    const off = await startServer({ config: { admin: { listen: '127.0.0.1:1' } }, args: ['--admin-listen', 'off'] });
    try {
      assert.equal(off.adminUrl, undefined);
    } finally {
      await off.stop();
    }
  });

  test('a taken, shared or malformed admin address stops the start with a message', async () => {
    const holder = createServer();
    await new Promise((r) => holder.listen(0, '127.0.0.1', r));
    const taken = holder.address().port;
    const port = await freePort();
    try {
      const cases = [
        { args: ['--admin-listen', `127.0.0.1:${taken}`], error: /не удалось занять адрес администрирования/ },
        { args: ['--listen', `127.0.0.1:${port}`, '--admin-listen', `127.0.0.1:${port}`], error: /совпадает с основным/ },
        { args: ['--admin-listen', 'loopback'], error: /--admin-listen: нужен вид АДРЕС:ПОРТ/ },
      ];
      for (const c of cases) {
        const r = runCli(['--data', tempDir(), '--listen', '127.0.0.1:0', ...c.args]);
        assert.equal(r.code, 2, c.args.join(' '));
        assert.match(r.stderr, c.error);
      }
    } finally {
      holder.close();
    }
  });
});
