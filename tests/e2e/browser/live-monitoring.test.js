// Monitoring in Chromium against a loopback device list, on the page clock: the first fit,
// vanished devices, the failure rule, one request at a time, late answers, the size
// sliders, server texts as text, the panel and its dragging.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import {
  startLiveProbe, clickMarker, settle, nextPoll, toggle, view, markerIds, markersShown, panel, device, POLL_MS, waitFor,
} from './live-probe.js';

const browser = useBrowser();

const GREEN = 'rgb(34, 197, 94)';
const ORANGE = 'rgb(255, 152, 0)';
const YELLOW = 'rgb(255, 214, 0)';

test('the first answer fits the map once, later ones leave it, off and on fits again; vanished devices go', async (t) => {
  const app = await startLiveProbe(browser, t);
  const { page, fake } = app;
  const a = await device(page, { deviceId: 'a1', name: 'Альфа', lat: 55.70, lon: 37.50, speed: 61.6, battery: 80 });
  // Offline for 10 min: its last speed is no longer shown.
  const b = await device(page, { deviceId: 2, name: 'Браво', lat: 55.80, lon: 37.70, speed: 45 }, 10 * 60000);
  const noPlace = await device(page, { deviceId: 'c', name: 'Без места', lat: 0, lon: 37 });
  fake.devices = [a, b, noPlace];
  const before = await view(page);

  await toggle(page);
  const fitted = await view(page);
  assert.notDeepEqual(fitted, before, 'the first answer with devices fits the map');
  assert.ok(Math.abs(fitted.lat - 55.75) < 0.01 && Math.abs(fitted.lng - 37.6) < 0.01, JSON.stringify(fitted));
  assert.deepEqual(await markerIds(page), ['2', 'a1']);
  assert.deepEqual((await markersShown(page)).map((m) => [m.name, m.speed, m.colour]),
    [['Альфа', '62 км/ч', GREEN], ['Браво', null, ORANGE]]);
  assert.deepEqual(await panel(page), {
    header: 'Участники (2/3)', dot: 'ok', open: true, button: true,
    rows: [
      { name: 'Альфа', meta: '13:00 · 🔋80%', speed: '62 км/ч', offline: false },
      { name: 'Браво', meta: '12:51', speed: '—', offline: true },
    ],
  });
  assert.deepEqual(fake.keys(), ['read-k'], 'the configured read key goes with the request');
  await app.screenshot('live-monitoring');

  // The user looks elsewhere; later answers, also with moved devices, leave the map alone.
  await page.evaluate(() => window.__liveProbe.store.map.setView([50, 30], 6, { animate: false }));
  fake.devices = [{ ...a, lat: 55.71 }, b];
  await nextPoll(page);
  assert.deepEqual(await view(page), { lat: 50, lng: 30, zoom: 6 });
  assert.equal(fake.hits, 2);

  // A device that leaves the answer loses its marker at once.
  fake.devices = [b];
  await nextPoll(page);
  assert.deepEqual(await markerIds(page), ['2']);
  assert.equal((await markersShown(page)).length, 1);
  assert.equal((await panel(page)).header, 'Участники (0/1)');

  // Off: no markers, no requests; on: fitted again.
  await toggle(page);
  assert.equal((await markersShown(page)).length, 0);
  const hits = fake.hits;
  await page.clock.runFor(3 * POLL_MS);
  assert.equal(fake.hits, hits, 'no requests while off');
  await toggle(page);
  const again = await view(page);
  assert.ok(Math.abs(again.lat - 55.8) < 0.001 && Math.abs(again.lng - 37.7) < 0.001, JSON.stringify(again));
  assert.deepEqual(app.errors, []);
});

test('two failures then a good answer never turn red; three do, and fade the markers; the next good one restores', async (t) => {
  const { page, fake } = await startLiveProbe(browser, t);
  fake.devices = [await device(page, { deviceId: 'a', name: 'Альфа', lat: 55.7, lon: 37.5 })];
  await toggle(page);
  const dots = [];
  for (const mode of ['fail', 'not-json', 'ok', 'fail', 'fail']) {
    fake.mode = mode;
    await nextPoll(page);
    dots.push((await panel(page)).dot);
  }
  assert.deepEqual(dots, ['ok', 'ok', 'ok', 'ok', 'ok'], 'fewer than three failures in a row change nothing');
  assert.equal((await markersShown(page))[0].opacity, 1);

  await nextPoll(page);
  assert.equal((await panel(page)).dot, 'error', 'the third failure in a row');
  assert.equal((await markersShown(page))[0].opacity, 0.3);
  await nextPoll(page);
  assert.equal((await panel(page)).dot, 'error');

  fake.mode = 'ok';
  await nextPoll(page);
  assert.equal((await panel(page)).dot, 'ok');
  assert.equal((await markersShown(page))[0].opacity, 1);
});

test('one request at a time: ticks wait for a slow answer, the 5 s time-out ends it; a late answer after off is dropped', async (t) => {
  const { page, fake } = await startLiveProbe(browser, t);
  fake.devices = [await device(page, { deviceId: 'a', name: 'Альфа', lat: 55.7, lon: 37.5 })];
  fake.mode = 'hold';
  await page.click('#btn-live');
  await waitFor(() => fake.hits === 1);
  await page.clock.runFor(POLL_MS);
  await page.waitForTimeout(500); // room for a second request to reach the server
  assert.equal(fake.hits, 1, 'the tick while the request waits is skipped');
  await page.clock.runFor(1000); // 5 s: the time-out counts as a failure and frees the slot
  await settle(page);
  assert.equal(await page.evaluate(() => window.__liveProbe.liveState.consecutiveErrors), 1);
  await page.clock.runFor(3000); // the next tick asks again
  await waitFor(() => fake.hits === 2);

  // Switched off while that request waits: its answer, when it comes, changes nothing.
  await page.click('#btn-live');
  await fake.release();
  assert.equal((await markersShown(page)).length, 0);
  assert.equal((await panel(page)).header, 'Участники');
  assert.deepEqual(await markerIds(page), []);
});

test('the size sliders resize every marker at once; markup in server texts stays text', async (t) => {
  const app = await startLiveProbe(browser, t);
  const { page, fake } = app;
  const name = '<img src=x onerror="window.__pwned=1">Иван';
  fake.devices = [await device(page, { deviceId: '<b>x</b>', name, lat: 55.7, lon: 37.5, speed: 40, altitude: 150, battery: 5 })];
  await toggle(page);
  assert.deepEqual((await markersShown(page)).map((m) => [m.name, m.side, m.label]), [['<img src=x on…', 17, 11]]);

  const slide = (id, v) => page.evaluate(([i, value]) => {
    const el = document.getElementById(i);
    el.value = String(value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, [id, v]);
  await slide('setting-live-marker-size', 10);
  assert.deepEqual((await markersShown(page)).map((m) => [m.side, m.label]), [[38, 11]]);
  await slide('setting-live-label-size', 1);
  assert.deepEqual((await markersShown(page)).map((m) => [m.side, m.label]), [[38, 8]]);
  await nextPoll(page);
  assert.deepEqual((await markersShown(page)).map((m) => [m.side, m.label]), [[38, 8]], 'answers keep the sizes');

  assert.equal((await panel(page)).rows[0].name, name);
  await clickMarker(page, '<img src=x on…');
  const popup = await page.locator('.live-popup').innerText();
  assert.deepEqual(popup.split('\n'), [name, '🏎 40 км/ч · 📡 150 м', '🔋 5% · 🕐 13:00:58', '55.70000, 37.50000']);
  // Away from the marker the canvas lets the pointer through to the map and its markers.
  const under = (dx) => page.evaluate((d) => {
    const m = window.__liveProbe.liveState.layer.drawn()[0];
    const box = window.__liveProbe.store.map.getContainer().getBoundingClientRect();
    return document.elementFromPoint(box.left + m.at.x + d, box.top + m.at.y).className;
  }, dx);
  assert.match(await under(0), /live-canvas/);
  const away = await page.evaluate(() => {
    const m = window.__liveProbe.liveState.layer.drawn()[0];
    const box = window.__liveProbe.store.map.getContainer().getBoundingClientRect();
    return { x: box.left + m.at.x + 150, y: box.top + m.at.y + 150 };
  });
  await page.mouse.move(away.x, away.y);
  assert.doesNotMatch(await under(150), /live-canvas/);
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(app.errors, []);
});

test('a row click zooms there; the panel is dragged by its header and comes back when switched on again', async (t) => {
  const { page, fake } = await startLiveProbe(browser, t);
  fake.devices = [
    await device(page, { deviceId: 'a', name: 'Альфа', lat: 55.7, lon: 37.5 }),
    await device(page, { deviceId: 'b', name: 'Браво', lat: 56.9, lon: 39.9 }),
  ];
  await toggle(page);
  await page.evaluate(() => window.__liveProbe.store.map.setZoom(5, { animate: false }));
  await page.locator('.live-row', { hasText: 'Браво' }).click();
  await page.clock.runFor(1000); // the animation
  const v = await view(page);
  assert.equal(v.zoom, 14);
  assert.ok(Math.abs(v.lat - 56.9) < 0.001 && Math.abs(v.lng - 39.9) < 0.001, JSON.stringify(v));

  // The panel's CSS transitions run on real time, not on the page clock: measure once they end.
  const box = async () => {
    await page.locator('#live-sidebar').evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
    return page.locator('#live-sidebar').boundingBox();
  };
  const home = await box();
  const header = await page.locator('#live-header-text').boundingBox();
  await page.mouse.move(header.x + 5, header.y + 5);
  await page.mouse.down();
  await page.mouse.move(header.x - 295, header.y + 105, { steps: 4 });
  await page.mouse.up();
  const moved = await box();
  assert.deepEqual([Math.round(moved.x - home.x), Math.round(moved.y - home.y)], [-300, 100]);

  await page.click('#live-close');
  assert.equal((await panel(page)).open, false);
  await toggle(page);
  await page.clock.runFor(300); // the panel's fade-in
  const back = await box();
  assert.deepEqual([Math.round(back.x), Math.round(back.y)], [Math.round(home.x), Math.round(home.y)]);
});

test('without a monitoring server switching on says so and asks nothing', async (t) => {
  const app = await startLiveProbe(browser, t, { config: { monitoringServer: '' } });
  await app.page.click('#btn-live');
  assert.equal(await app.page.locator('#toast').textContent(), '⚠ Мониторинг не настроен: не задан адрес сервера мониторинга');
  assert.deepEqual(await panel(app.page).then((p) => [p.open, p.button]), [false, false]);
  await app.page.clock.runFor(3 * POLL_MS);
  assert.equal(app.fake.hits, 0);
});

test('while the server is down, devices go offline as their reports age: grey rows, no speed, colours by age', async (t) => {
  const { page, fake } = await startLiveProbe(browser, t);
  const a = await device(page, { deviceId: 'a', name: 'Альфа', lat: 55.7, lon: 37.5, speed: 62 });
  const b = await device(page, { deviceId: 'b', name: 'Браво', lat: 55.8, lon: 37.7, status: 'offline' }, 4 * 60000);
  fake.devices = [a, b];
  await toggle(page);
  assert.equal((await panel(page)).header, 'Участники (1/2)');
  assert.deepEqual((await markersShown(page)).map((m) => [m.name, m.speed, m.colour]),
    [['Альфа', '62 км/ч', GREEN], ['Браво', null, YELLOW]]);

  fake.mode = 'fail';
  await page.clock.runFor(2 * 60000 - POLL_MS);
  await nextPoll(page);
  const now = await panel(page);
  assert.equal(now.header, 'Участники (0/2)');
  assert.equal(now.dot, 'error');
  assert.deepEqual(now.rows.map((r) => [r.name, r.speed, r.offline]), [['Альфа', '—', true], ['Браво', '—', true]]);
  // The records drawn (the pixels of a faded diamond are not the colour's own).
  const records = await page.evaluate(() => [...window.__liveProbe.liveState.markers.values()]
    .map((m) => [m.name, m.speed, m.colour, m.opacity]));
  assert.deepEqual(records, [['Альфа', null, '#22C55E', 0.3], ['Браво', null, '#FF9800', 0.3]],
    'a device reported "online" stays green; the rest go by age');
});

test('the first answer during a zoom animation still fits the map to the devices', async (t) => {
  const { page, fake } = await startLiveProbe(browser, t);
  fake.devices = [
    await device(page, { deviceId: 'a', name: 'Альфа', lat: 55.70, lon: 37.50 }),
    await device(page, { deviceId: 'b', name: 'Браво', lat: 55.80, lon: 37.70 }),
  ];
  // A grid of tiles (drawn locally) for the zoom to animate, as the base layer's; the page
  // clock is stopped, so the animation runs until the clock is moved on.
  await page.evaluate(() => {
    const { map } = window.__liveProbe.store;
    L.gridLayer().addTo(map);
    map.setZoom(map.getZoom() + 1);
  });
  await page.clock.runFor(20); // its first frame
  const animating = await page.evaluate(() => window.__liveProbe.store.map._animatingZoom);
  assert.equal(animating, true);
  await toggle(page);
  await page.clock.runFor(500);
  const fitted = await view(page);
  assert.ok(Math.abs(fitted.lat - 55.75) < 0.01 && Math.abs(fitted.lng - 37.6) < 0.01, JSON.stringify(fitted));
});
