// The track point menu: opening from a point marker or the line (nearest point), deleting
// a point with its data, splitting a track (also the one being drawn), the refusals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startMenusProbe, setView, rightClickAt, clickAt, menuView, addTrack, tracksState } from './menus-probe.js';

const browser = useBrowser();

// Five points going east, 0.01° apart, with point data.
const FIVE = [0, 1, 2, 3, 4].map((i) => [55.75, 37.58 + i * 0.02]);
const FIVE_DATA = FIVE.map((_, i) => ({ ele: 100 + i, time: `2024-05-01T10:0${i}:00Z` }));

async function start(t) {
  const app = await startMenusProbe(browser, t);
  await setView(app.page, 55.75, 37.62, 13);
  await recordToasts(app.page);
  return app;
}

const listNames = (page) => page.evaluate(() => [...document.querySelectorAll('#track-list .trk-name-field')].map((f) => f.value));
const trackTarget = (page) => page.evaluate(() => {
  const t = window.__menus.menus.ctxState().ctxTrackTarget;
  return t ? { id: t.track.id, idx: t.idx, marker: !!t.marker } : null;
});

test('splitting five points at the third: two tracks of three sharing it, (1) and (2), old look, new ids', async (t) => {
  const { page, errors } = await start(t);
  const id = await addTrack(page, FIVE, { name: 'Утро', data: FIVE_DATA, color: '#dfdf4a', pointSize: 4 });
  await page.evaluate(() => { const tr = window.__menus.store.tracks[0]; tr.width = 6; });

  await rightClickAt(page, ...FIVE[2]);
  const v = await menuView(page);
  assert.deepEqual({ open: v.open, handled: v.handled }, { open: ['ctx-menu-track'], handled: false });
  assert.deepEqual(await trackTarget(page), { id, idx: 2, marker: true });
  await page.click('#ctx-track-split');

  const tracks = await tracksState(page);
  assert.deepEqual(tracks.map((x) => [x.id, x.name, x.color, x.width, x.pointSize]), [
    [2, 'Утро (1)', '#dfdf4a', 6, 4],
    [3, 'Утро (2)', '#dfdf4a', 6, 4],
  ]);
  assert.deepEqual(tracks[0].points, FIVE.slice(0, 3));
  assert.deepEqual(tracks[1].points, FIVE.slice(2));
  assert.deepEqual(tracks[0].pointsData, FIVE_DATA.slice(0, 3));
  assert.deepEqual(tracks[1].pointsData, FIVE_DATA.slice(2));
  assert.deepEqual(await toastsShown(page), ['Трек разбит на "Утро (1)" и "Утро (2)"']);
  assert.deepEqual(await listNames(page), ['Утро (1)', 'Утро (2)']);
  assert.deepEqual((await menuView(page)).open, []);
  // the old line has left the map: only the two parts' lines are hit by a click
  assert.equal(await page.evaluate(() => window.__menus.store.tracks.every((tr) => window.__menus.tracks.trackLine(tr)?._map)), true);
  assert.deepEqual(errors, []);
});

test('the menu opens for the nearest point from the line, also without point markers', async (t) => {
  const { page } = await start(t);
  const id = await addTrack(page, FIVE, { pointSize: 0 });
  // on the line, a little closer to point 4 than to point 3
  await rightClickAt(page, 55.75, 37.58 + 2.7 * 0.02);
  assert.deepEqual((await menuView(page)).open, ['ctx-menu-track']);
  assert.deepEqual(await trackTarget(page), { id, idx: 3, marker: false });
  // a right click on the map next opens the map menu in its place
  await rightClickAt(page, 55.74, 37.60);
  assert.deepEqual((await menuView(page)).open, ['ctx-menu-map']);
});

test('deleting a point takes its data entry along; refusals below two points and at the ends', async (t) => {
  const { page, errors } = await start(t);
  await addTrack(page, FIVE, { data: FIVE_DATA });

  await rightClickAt(page, ...FIVE[1]);
  await page.click('#ctx-track-delete');
  let [tr] = await tracksState(page);
  assert.deepEqual(tr.points, [FIVE[0], ...FIVE.slice(2)]);
  assert.deepEqual(tr.pointsData.map((d) => d.ele), [100, 102, 103, 104]);
  assert.deepEqual(await toastsShown(page), ['Точка трека удалена']);
  assert.match(await page.locator('#track-list .trk-meta').first().textContent(), /^4 точек/);

  // the markers follow their points: the point now at index 1 is the old third
  await rightClickAt(page, ...FIVE[2]);
  assert.equal((await trackTarget(page)).idx, 1);
  await page.keyboard.press('Escape');

  const refusals = [
    { name: 'the first point does not split', at: FIVE[0], item: '#ctx-track-split', toast: 'Выберите среднюю точку — не первую и не последнюю' },
    { name: 'the last point does not split', at: FIVE[4], item: '#ctx-track-split', toast: 'Выберите среднюю точку — не первую и не последнюю' },
  ];
  for (const r of refusals) {
    await rightClickAt(page, ...r.at);
    await page.click(r.item);
    assert.deepEqual(await toastsShown(page), [r.toast], r.name);
  }
  // down to two points, then the third deletion is refused
  for (const at of [FIVE[2], FIVE[3]]) {
    await rightClickAt(page, ...at);
    await page.click('#ctx-track-delete');
  }
  await rightClickAt(page, ...FIVE[0]);
  await page.click('#ctx-track-delete');
  assert.deepEqual(await toastsShown(page), ['Точка трека удалена', 'Точка трека удалена', 'В треке должно быть минимум 2 точки']);
  [tr] = await tracksState(page);
  assert.deepEqual(tr.points, [FIVE[0], FIVE[4]]);
  assert.deepEqual(tr.pointsData.map((d) => d.ele), [100, 104]);
  assert.equal((await tracksState(page)).length, 1);
  assert.deepEqual(errors, []);
});

test('splitting the track being drawn ends its drawing first', async (t) => {
  const { page, errors } = await start(t);
  await page.keyboard.press('t');
  for (const p of FIVE) await clickAt(page, ...p);
  await rightClickAt(page, ...FIVE[2]);
  assert.deepEqual((await menuView(page)).open, ['ctx-menu-track']);
  await page.click('#ctx-track-split');

  const s = await page.evaluate(() => ({
    mode: window.__menus.store.currentMode,
    drawing: window.__menus.store.currentTrackDraw,
    panelHidden: document.getElementById('track-build-panel').hidden,
    tracks: window.__menus.store.tracks.map((tr) => ({ id: tr.id, name: tr.name, n: tr.points.length, isNew: tr.isNew, data: tr.pointsData.length })),
  }));
  assert.deepEqual(s, {
    mode: 'hand', drawing: null, panelHidden: true,
    tracks: [{ id: 2, name: 'Трек 1 (1)', n: 3, isNew: false, data: 3 }, { id: 3, name: 'Трек 1 (2)', n: 3, isNew: false, data: 3 }],
  });
  // map clicks no longer add points anywhere
  await clickAt(page, 55.74, 37.60);
  assert.deepEqual((await tracksState(page)).map((tr) => tr.points.length), [3, 3]);
  assert.deepEqual(errors, []);
});
