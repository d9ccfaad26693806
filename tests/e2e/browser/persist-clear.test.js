// Clearing all data from the toolbar's "🗑": an empty map only says so; a full one asks
// with the three counts and leaves exactly the set "Основной".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startPersistProbe, waitStartup, dataSummary, recordToasts, toastsShown } from './persist-probe.js';

const browser = useBrowser();
const isOpen = (page) => page.evaluate(() => document.getElementById('modal-clear-confirm').classList.contains('open'));

test('clearing an empty map only says it is empty', async (t) => {
  const app = await startPersistProbe(browser, t);
  const { page } = app;
  await waitStartup(page);
  await recordToasts(page);
  await page.click('#btn-clear-all');
  assert.deepEqual(await toastsShown(page), ['Карта уже пуста']);
  assert.equal(await isOpen(page), false);
});

test('clearing a full map leaves one empty set "Основной", counters at 1 and no undo', async (t) => {
  const app = await startPersistProbe(browser, t, { clock: { time: '2024-05-01T10:00:00+03:00' } });
  const { page } = app;
  await waitStartup(page);
  await page.evaluate(() => {
    const p = window.__persistProbe;
    for (let i = 0; i < 1234; i++) p.addWaypoint({ lat: 55 + i * 1e-4, lng: 37 }, null, { silent: true });
    p.createWaypointSet('Второй');
    p.createTrackFromPoints([{ lat: 55, lng: 37 }, { lat: 55.1, lng: 37.1 }], 'T');
    p.createRouteFromPoints([{ lat: 55, lng: 37 }, { lat: 55.1, lng: 37.1 }], 'R');
    p.startNewTrack(); // a track being drawn counts
    p.addTrackPoint({ lat: 56, lng: 38 });
    p.store.importedGpxFiles.push({ name: 'a.gpx', content: '<gpx/>', importedAt: '2024-05-01T07:00:00.000Z', source: 'desktop', syncedAt: null });
  });
  const storedBefore = await page.evaluate(() => localStorage.getItem('qvl-state'));

  await recordToasts(page);
  await page.click('#btn-clear-all');
  assert.equal(await isOpen(page), true);
  const info = await page.evaluate(() => {
    const el = document.getElementById('clear-confirm-info');
    return { text: el.textContent, bold: [...el.querySelectorAll('b')].map((b) => b.textContent) };
  });
  assert.equal(info.text, 'Точек: 1\u00a0234 · Треков: 2 · Маршрутов: 1');
  assert.deepEqual(info.bold, ['1\u00a0234', '2', '1']);

  await page.click('#clear-confirm-cancel');
  assert.equal(await isOpen(page), false);
  assert.equal((await dataSummary(page)).waypoints.length, 1234, '"Отмена" changes nothing');

  await page.click('#btn-clear-all');
  await page.click('#clear-confirm-ok');
  assert.equal(await isOpen(page), false);
  assert.deepEqual(await toastsShown(page), ['🗑 Все данные удалены']);
  const data = await dataSummary(page);
  assert.deepEqual(data.sets, [{ id: 1, name: 'Основной', visible: true, members: [] }]);
  assert.equal(data.activeSetId, 1);
  assert.deepEqual([data.waypoints, data.tracks, data.routes, data.gpxFiles], [[], [], [], 0]);
  assert.deepEqual(data.counters, [1, 1, 1, 2]);
  assert.equal(data.undo, 0);
  const left = await page.evaluate(() => {
    const { store } = window.__persistProbe;
    let layers = 0;
    store.map.eachLayer((l) => { if (l !== store.currentBaseLayer && !(l instanceof L.Renderer)) layers += 1; });
    return {
      layers,
      mode: store.currentMode,
      drawing: store.currentTrackDraw,
      selector: [...document.querySelectorAll('#wpt-set-select option')].map((o) => o.textContent),
    };
  });
  assert.equal(left.layers, 0, 'no marker, circle or line is left on the map');
  assert.equal(left.drawing, null, 'the drawing ended with its track');
  assert.equal(left.mode, 'hand');
  assert.deepEqual(left.selector, ['Основной (0)']);
  assert.equal(await page.evaluate(() => localStorage.getItem('qvl-state')), storedBefore, 'nothing is written at once');

  // The timer carries the empty state; new objects start from 1 in "Основной".
  await page.clock.runFor(31000);
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('qvl-state')));
  assert.deepEqual([stored.waypoints, stored.waypointSets, stored.counters],
    [[], [{ id: 1, name: 'Основной', visible: true }], { wpCounter: 1, trackIdCounter: 1, routeIdCounter: 1, waypointSetIdCounter: 2 }]);
  const wp = await page.evaluate(() => { const w = window.__persistProbe.addWaypoint({ lat: 1, lng: 1 }); return [w.name, w.setId]; });
  assert.deepEqual(wp, ['wp1', 1]);
  assert.deepEqual(app.errors, []);
});
