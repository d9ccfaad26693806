// Drawing and continuing tracks in Chromium: clicks on the map, the drawing panel, finish
// by button and by double click, cancel, continue-then-cancel, undo, and line clicks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startGeoProbe, clickAt, dblclickAt, trackState, isShown } from './tracks-routes-probe.js';

const browser = useBrowser();

// Three points around the start view (55.75, 37.62 at zoom 10), well apart on screen.
const A = [55.70, 37.50];
const B = [55.78, 37.62];
const C = [55.72, 37.75];
const D = [55.80, 37.45];

const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);

test('three clicks and "✓ Готово": a track of three points, toast with its length', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await page.click('#btn-trk');
  let s = await trackState(page);
  assert.equal(s.mode, 'track');
  assert.equal(s.drawing, 1);
  assert.deepEqual(s.tracks.map((x) => [x.name, x.color, x.isNew, x.hasLine]), [['Трек 1', '#df4a4a', true, false]]);
  for (const p of [A, B, C]) await clickAt(page, ...p);
  await page.click('#lbl-tracks');
  assert.equal(await isShown(page, '#track-build-panel'), true);
  assert.equal(await text(page, 'track-build-count'), '3');
  assert.match(await text(page, 'track-build-len'), /^\d+\.\d\d км$/);
  assert.equal(await isShown(page, '#track-build-extra'), false, 'drawn points have no times');
  assert.equal(await isShown(page, '#track-controls'), false);
  await toastsShown(page);

  await page.click('#track-build-finish');
  s = await trackState(page);
  assert.equal(s.mode, 'hand');
  assert.equal(s.drawing, null);
  assert.equal(s.selected, 1);
  const [tr] = s.tracks;
  assert.equal(tr.points.length, 3);
  assert.deepEqual(tr.pointsData, [{}, {}, {}]);
  assert.equal(tr.isNew, false);
  assert.equal(tr.lineOnMap, true);
  assert.equal(tr.markers, true);
  const toasts = await toastsShown(page);
  assert.match(toasts.at(-1), /^✓ Трек сохранён: Трек 1 · \d+\.\d км$/);
  assert.equal(await isShown(page, '#track-build-panel'), false);
  assert.equal(await isShown(page, '#track-controls'), false, 'the properties stay hidden until a track is clicked');
  assert.equal(await page.evaluate(() => document.getElementById('modal-tracks').classList.contains('open')), true);
  assert.deepEqual(await page.$$eval('#track-list .trk-row', (rows) => rows.map((r) => [r.classList.contains('selected'), r.querySelector('.trk-meta').textContent])),
    [[true, `3 точек · ${toasts.at(-1).match(/· (\d+\.\d) км$/)[1]} км`]]);
  assert.deepEqual(app.errors, []);
});

test('finishing needs two points; a finishing double click adds its points first', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await page.keyboard.press('t');
  await clickAt(page, ...A);
  await page.evaluate(() => window.__geo.trackDraw.finishTrackDraw());
  assert.equal((await toastsShown(page)).at(-1), '⚠ Нужно минимум 2 точки');
  assert.equal((await trackState(page)).drawing, 1);
  await clickAt(page, ...B);
  await dblclickAt(page, ...C);
  const s = await trackState(page);
  assert.equal(s.drawing, null);
  assert.equal(s.mode, 'hand');
  assert.equal(s.tracks[0].points.length, 4, 'the two clicks of the double click are points');
  const [c3, c4] = s.tracks[0].points.slice(2);
  assert.ok(Math.abs(c3.lat - C[0]) < 1e-3 && Math.abs(c4.lng - C[1]) < 1e-3);
  assert.match((await toastsShown(page)).at(-1), /^✓ Трек сохранён: Трек 1 · /);
  assert.deepEqual(app.errors, []);
});

test('cancelling a new drawing removes the track; the id stays used; "+ Новый трек" refuses while drawing', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await page.keyboard.press('t');
  await clickAt(page, ...A);
  await clickAt(page, ...B);
  // leaving the mode suspends the drawing; a new one is refused and the window opens
  await page.keyboard.press('Escape');
  await page.keyboard.press('t');
  assert.equal((await toastsShown(page)).at(-1), 'Сначала завершите текущее рисование трека');
  assert.equal(await isShown(page, '#track-build-panel'), true);
  await clickAt(page, ...C); // mode "hand": no point
  assert.equal((await trackState(page)).tracks[0].points.length, 2);
  await page.click('#track-build-cancel');
  let s = await trackState(page);
  assert.deepEqual(s.tracks, []);
  assert.equal(s.selected, null);
  assert.equal(s.mode, 'hand');
  assert.equal((await toastsShown(page)).at(-1), 'Рисование трека отменено');
  assert.equal(await page.$eval('#track-list', (el) => el.textContent), 'Треков нет. Нажмите «+ Новый трек»');
  // the cancelled drawing's points are off the undo stack: Ctrl+Z has nothing to undo
  await page.keyboard.press('Control+z');
  assert.equal((await toastsShown(page)).at(-1), 'Нечего отменять');
  await page.click('#track-new-btn');
  s = await trackState(page);
  assert.deepEqual(s.tracks.map((x) => [x.id, x.name, x.color]), [[2, 'Трек 2', '#4adf7a']]);
  assert.deepEqual(app.errors, []);
});

test('continue then cancel restores points and point data exactly', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  const before = await page.evaluate(() => {
    const { tracks, trackWindow, bus } = window.__geo;
    const tr = tracks.createTrackFromPoints([{ lat: 55.7, lng: 37.5 }, { lat: 55.72, lng: 37.6 }, { lat: 55.75, lng: 37.7 }], 'GPX <трек>');
    tr.pointsData = [{ time: '2024-05-01T10:00:00Z', ele: 150.5, hr: 120 }, { time: '2024-05-01T10:10:00Z' }, { time: '2024-05-01T10:30:00Z', name: 'КП & финиш' }];
    bus.emit('tracks-changed');
    trackWindow.selectTrackById(tr.id);
    return JSON.parse(JSON.stringify({ points: tr.points, pointsData: tr.pointsData }));
  });
  await page.click('#lbl-tracks');
  await page.click('#track-continue-btn');
  let s = await trackState(page);
  assert.equal(s.mode, 'track');
  assert.equal(s.drawing, 1);
  assert.equal((await toastsShown(page)).at(-1), 'Продолжение трека: кликайте по карте для добавления новых точек');
  await page.click('#lbl-tracks');
  assert.equal(await isShown(page, '#track-build-extra'), true);
  assert.match(await text(page, 'track-build-extra'), /^⏱ 30 мин {2}· {2}⚡ \d+\.\d км\/ч$/);
  await page.click('#modal-tracks .modal-close');
  await clickAt(page, ...C);
  assert.equal(await isShown(page, '#track-build-extra'), false, 'a point without a time ends the line');
  await clickAt(page, ...D);
  s = await trackState(page);
  assert.equal(s.tracks[0].points.length, 5);
  assert.equal(s.tracks[0].pointsData.length, 5);
  await page.click('#lbl-tracks');
  await page.click('#track-build-cancel');
  s = await trackState(page);
  assert.deepEqual({ points: s.tracks[0].points, pointsData: s.tracks[0].pointsData }, before);
  assert.equal(s.selected, 1, 'a continued track stays selected');
  assert.equal(s.tracks[0].lineOnMap, true);
  const lineLen = await page.evaluate(() => window.__geo.tracks.trackLine(window.__geo.store.tracks[0]).getLatLngs().length);
  assert.equal(lineLen, 3);
  // Ctrl+Z does not eat into the restored track
  await page.keyboard.press('Control+z');
  assert.equal((await trackState(page)).tracks[0].points.length, 3);
  assert.deepEqual(app.errors, []);
});

test('Ctrl+Z removes drawn points, also after finishing; a left click on a line selects and adds no point', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  // another track whose line crosses the drawing area
  await page.evaluate(() => {
    const { tracks, bus } = window.__geo;
    tracks.createTrackFromPoints([{ lat: 55.75, lng: 37.3 }, { lat: 55.75, lng: 37.9 }], 'Поперечный', { pointSize: 0 });
    bus.emit('tracks-changed');
  });
  await page.keyboard.press('t');
  await clickAt(page, ...A);
  await clickAt(page, ...B);
  await clickAt(page, ...C);
  // a click on the other track's line: that track is selected, the window opens, no point
  await clickAt(page, 55.75, 37.40);
  let s = await trackState(page);
  assert.equal(s.tracks[1].points.length, 3);
  assert.equal(s.selected, 1);
  assert.equal(await isShown(page, '#track-controls'), true);
  assert.equal(await page.inputValue('#track-name-input'), 'Поперечный');
  // a single click on the line being drawn adds no point either
  await page.click('#modal-tracks .modal-close');
  await clickAt(page, (A[0] + B[0]) / 2, (A[1] + B[1]) / 2);
  s = await trackState(page);
  assert.equal(s.tracks[1].points.length, 3);
  assert.equal(s.selected, 2);
  await page.click('#modal-tracks .modal-close');
  await toastsShown(page);
  await page.keyboard.press('Control+z');
  assert.equal((await toastsShown(page)).at(-1), '↩ Отменено: точка трека');
  s = await trackState(page);
  assert.equal(s.tracks[1].points.length, 2);
  assert.equal(s.tracks[1].pointsData.length, 2);
  await page.evaluate(() => window.__geo.trackDraw.finishTrackDraw());
  for (let i = 0; i < 2; i++) await page.keyboard.press('Control+z');
  s = await trackState(page);
  assert.equal(s.tracks[1].points.length, 0, 'a finished track with no points stays');
  assert.equal(s.tracks.length, 2);
  await page.keyboard.press('Control+z');
  assert.equal((await toastsShown(page)).at(-1), 'Нечего отменять');
  assert.deepEqual(app.errors, []);
});
