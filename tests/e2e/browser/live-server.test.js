// Monitoring in Chromium against kestrune-server on loopback, devices reporting through
// its OsmAnd form and its JSON form: the first fit once, later answers leave the map, off
// and on fits again, a device that loses its position loses its marker, the failure rule
// with the server stopped and started again, the sliders, markup in names as text.
// The page clock runs from the real present (the server times the reports) and is paused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startLiveServer } from './live-server.js';
import { freePort } from '../../server/harness.js';
import { startLiveProbe, nextPoll, toggle, view, markerIds, markersShown, panel } from './live-probe.js';

const browser = useBrowser();
const READ_KEY = 'read-k';

// The page with kestrune-server as its monitoring server; the server is started once the
// page's origin is known (it answers only the origins it is told).
async function startWithServer(t) {
  // Below the ephemeral range: a port-0 pick could be taken by a connection of the tests
  // running alongside before the server binds it.
  const port = await freePort();
  let server;
  const now = Date.now();
  const app = await startLiveProbe(browser, t, {
    config: { monitoringServer: `http://127.0.0.1:${port}/?key=${READ_KEY}` },
    clock: { time: now },
    pauseAt: now + 20000,
    beforeLoad: async (a) => {
      server = await startLiveServer({ origins: [new URL(a.baseUrl).origin], readKey: READ_KEY, port });
      t.after(() => server.close());
    },
  });
  return { app, server, page: app.page, at: now + 20000 };
}

test('against kestrune-server: first fit once, the map left alone later, off and on fits again, a lost position loses its marker', async (t) => {
  const { app, server, page, at } = await startWithServer(t);
  await server.osmand({ id: 'car-7', lat: '55.7512', lon: '37.6184', speed: '27', batt: '76' }, at - 2000);
  await server.json({ deviceId: 'truck-1', lat: 55.7281, lon: 37.5823, speed: 48, battery: 51 }, at - 1000);
  server.name('car-7', '<img src=x onerror="window.__pwned=1">Экипаж');

  await toggle(page);
  const fitted = await view(page);
  assert.ok(Math.abs(fitted.lat - 55.7397) < 0.01 && Math.abs(fitted.lng - 37.6) < 0.02, JSON.stringify(fitted));
  assert.deepEqual(await markerIds(page), ['car-7', 'truck-1']);
  assert.deepEqual((await markersShown(page)).map((m) => [m.name, m.speed]),
    [['<img src=x on…', '50 км/ч'], ['truck-1', '48 км/ч']]);
  assert.equal((await panel(page)).rows.map((r) => r.name).join('|'), '<img src=x onerror="window.__pwned=1">Экипаж|truck-1');

  await page.evaluate(() => window.__liveProbe.store.map.setView([50, 30], 6, { animate: false }));
  await server.osmand({ id: 'car-7', lat: '55.7600', lon: '37.6300' }, at - 500);
  await nextPoll(page);
  assert.deepEqual(await view(page), { lat: 50, lng: 30, zoom: 6 }, 'a later answer does not move the map');

  await server.json({ deviceId: 'truck-1', lat: 0, lon: 0 }, at);
  await nextPoll(page);
  assert.deepEqual(await markerIds(page), ['car-7'], 'the device without a position lost its marker');
  assert.equal((await panel(page)).header.replace(/\(\d+\//, '(n/'), 'Участники (n/2)');

  await toggle(page);
  await toggle(page);
  const again = await view(page);
  assert.ok(Math.abs(again.lat - 55.76) < 0.001 && Math.abs(again.lng - 37.63) < 0.001, JSON.stringify(again));
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(app.errors.filter((e) => !/Failed to load resource/.test(e)), []);
});

test('against kestrune-server: two failures then a good answer never red; three red and faded; the sliders resize at once', async (t) => {
  const { server, page, at } = await startWithServer(t);
  await server.osmand({ id: 'car-7', lat: '55.7512', lon: '37.6184' }, at - 2000);
  await toggle(page);
  assert.equal((await panel(page)).dot, 'ok');

  await server.stop();
  const dots = [];
  for (let i = 0; i < 2; i++) {
    await nextPoll(page);
    dots.push((await panel(page)).dot);
  }
  await server.restart();
  await nextPoll(page);
  dots.push((await panel(page)).dot);
  assert.deepEqual(dots, ['ok', 'ok', 'ok'], 'two failures then a good answer');

  await server.stop();
  for (let i = 0; i < 3; i++) await nextPoll(page);
  assert.equal((await panel(page)).dot, 'error');
  assert.equal((await markersShown(page))[0].opacity, 0.3);
  await server.restart();
  await nextPoll(page);
  assert.equal((await panel(page)).dot, 'ok');
  assert.equal((await markersShown(page))[0].opacity, 1);

  await page.evaluate(() => {
    for (const [id, v] of [['setting-live-marker-size', 1], ['setting-live-label-size', 10]]) {
      const el = document.getElementById(id);
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  assert.deepEqual((await markersShown(page)).map((m) => [m.side, m.label]), [[11, 19]]);
});
