// Live reports in the OsmAnd form (GET, POST with query, POST with form body) and as JSON, the
// device list, names set by the operator and the optional read key.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { jsonRequest, liveToken, runCli, startServer } from './harness.js';

describe('live', () => {
  let server;
  before(async () => {
    server = await startServer({ config: { live: { readKey: 'event-secret', registerPerClientPerHour: 100000 } } });
  });
  after(() => server.stop());

  // Every device registers once and reports with its token.
  const tokens = new Map();
  const token = async (id) => {
    if (!tokens.has(id)) tokens.set(id, await liveToken(server.url, id));
    return tokens.get(id);
  };

  const list = (key = 'event-secret') => jsonRequest(`${server.url}/api/live2/devices?key=${encodeURIComponent(key)}`);

  test('reports in every form show up in the device list', async () => {
    const now = Math.floor(Date.now() / 1000);
    const get = await fetch(`${server.url}/?id=car-1&lat=55.75&lon=37.61&timestamp=${now}&speed=10&altitude=150&batt=81&token=${await token('car-1')}`);
    assert.equal(get.status, 200);
    const postQuery = await fetch(`${server.url}/api/live2/report?id=car-2&lat=56&lon=38&speed=0&token=${await token('car-2')}`, { method: 'POST' });
    assert.equal(postQuery.status, 200);
    const postForm = await fetch(`${server.url}/`, {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `deviceid=car-3&lat=57&lon=39&timestamp=${now}&token=${await token('car-3')}`,
    });
    assert.equal(postForm.status, 200);
    const small = await jsonRequest(`${server.url}/api/live2/report`, {
      method: 'POST', body: { deviceId: 'car-4', lat: 58, lon: 40, speed: 72, battery: 50, token: await token('car-4') },
    });
    assert.equal(small.status, 200);
    const sdk = await jsonRequest(`${server.url}/`, {
      method: 'POST', headers: { 'X-Device-Token': await token('car-5') },
      body: { device_id: 'car-5', location: { timestamp: new Date().toISOString(), coords: { latitude: 59, longitude: 41, speed: 20, altitude: 5 }, battery: { level: 0.9 } } },
    });
    assert.equal(sdk.status, 200);

    assert.equal(runCli(['device', 'car-1', 'Экипаж 7', '--data', server.dataDir]).code, 0);
    const res = await list();
    assert.equal(res.status, 200);
    assert.equal(res.json.ok, true);
    const byId = Object.fromEntries(res.json.devices.map((d) => [d.deviceId, d]));
    assert.deepEqual(Object.keys(byId).sort(), ['car-1', 'car-2', 'car-3', 'car-4', 'car-5']);
    const car1 = byId['car-1'];
    assert.equal(car1.name, 'Экипаж 7');
    assert.equal(car1.lat, 55.75);
    assert.ok(Math.abs(car1.speed - 18.52) < 1e-9);  // knots to km/h
    assert.equal(car1.altitude, 150);
    assert.equal(car1.battery, 81);
    assert.equal(car1.lastUpdate, new Date(now * 1000).toISOString().replace('.000Z', 'Z'));
    assert.equal(car1.status, 'online');
    assert.equal(byId['car-4'].speed, 72);
    assert.ok(Math.abs(byId['car-5'].speed - 72) < 1e-9);  // m/s to km/h
    assert.equal(byId['car-5'].battery, 90);
    assert.equal(byId['car-2'].name, 'car-2');
  });

  test('an old fix is listed offline; a late report does not move a device back', async () => {
    const old = Math.floor(Date.now() / 1000) - 120;
    const t = await token('late-1');
    await fetch(`${server.url}/?id=late-1&lat=50&lon=30&timestamp=${old + 60}&token=${t}`);
    await fetch(`${server.url}/?id=late-1&lat=10&lon=10&timestamp=${old}&token=${t}`);
    const d = (await list()).json.devices.find((x) => x.deviceId === 'late-1');
    assert.equal(d.lat, 50);
    assert.equal(d.status, 'offline');
  });

  test('the list needs its key; bad reports answer 400 with a JSON error', async () => {
    assert.equal((await list('wrong')).status, 401);
    assert.equal((await jsonRequest(`${server.url}/api/live2/devices`)).status, 401);
    const t = await token('x');
    for (const url of ['/?id=x&lat=north&lon=1', '/api/live2/report?lat=1&lon=2', '/api/live2/report?id=x&lat=100&lon=1', '/?id=x&lat=1&lon=2&batt=-5']) {
      const r = await jsonRequest(`${server.url}${url}&token=${t}`);
      assert.equal(r.status, 400, url);
      assert.equal(typeof r.json.error, 'string');
    }
    for (const body of ['{"deviceId":[],"lat":1,"lon":2}', '{"deviceId":"x","lat":"1","lon":2}', '[', '7']) {
      const r = await jsonRequest(`${server.url}/api/live2/report`, { method: 'POST', body });
      assert.equal(r.status, 400, body);
    }
  });

  test('10,000 devices report and are listed', async () => {
    const ids = Array.from({ length: 10000 }, (_, i) => `bulk-${i}`);
    for (let i = 0; i < ids.length; i += 200) {
      await Promise.all(ids.slice(i, i + 200).map(async (id, k) => {
        const r = await fetch(`${server.url}/?id=${id}&lat=${50 + (i + k) * 1e-4}&lon=30&token=${await token(id)}`);
        assert.equal(r.status, 200);
      }));
    }
    const res = await list();
    assert.ok(res.json.devices.filter((d) => d.deviceId.startsWith('bulk-')).length === 10000);
  });
});
