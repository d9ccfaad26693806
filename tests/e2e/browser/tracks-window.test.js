// The tracks window and the map objects of tracks in Chromium: properties, reverse,
// visibility, rename, the list, point tooltips, right clicks, dragging with the lock, and
// a 100,000-point track.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startGeoProbe, clickAt, pagePoint, trackState, isShown } from './tracks-routes-probe.js';

const browser = useBrowser();

// A timed GPX-like track near the start view, its name with markup.
function addTimedTrack(page, { name = '<b>Ралли</b> & "ночь"', pointSize } = {}) {
  return page.evaluate(([nm, ps]) => {
    const { tracks, bus } = window.__geo;
    const pts = [[55.70, 37.45], [55.74, 37.55], [55.76, 37.65], [55.79, 37.75]].map(([lat, lng]) => ({ lat, lng }));
    const tr = tracks.createTrackFromPoints(pts, nm, ps === undefined ? {} : { pointSize: ps });
    tr.pointsData = [
      { time: '2024-05-01T07:00:00Z', ele: 140, speed: 10, name: '<img src=x>' },
      { time: '2024-05-01T07:10:00Z', ele: 150 },
      { time: 'не время' },
      { time: '2024-05-01T07:40:00Z', desc: 'финиш & <i>конец</i>' },
    ];
    bus.emit('tracks-changed');
    return tr.id;
  }, [name, pointSize]);
}

// Records what the track point menu would get.
const recordPointMenu = (page) => page.evaluate(() => {
  window.__menus = [];
  window.__geo.tracks.onTrackPointMenu((e, track, idx, marker) => window.__menus.push({ id: track.id, idx, marker: marker ? marker.index : null }));
});

test('properties: apply, point size 0, hidden track keeps hidden; reverse; rename; visibility', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await recordPointMenu(page);
  await addTimedTrack(page);
  // a click on the line selects the track and opens the window with its properties
  await clickAt(page, 55.72, 37.50);
  assert.equal(await isShown(page, '#track-controls'), true);
  assert.equal(await page.inputValue('#track-name-input'), '<b>Ралли</b> & "ночь"');
  assert.equal(await page.textContent('#track-width-val'), '3px');
  assert.equal(await page.textContent('#track-point-size-val'), '3px');
  const row = '#track-list .trk-row';
  assert.equal(await page.$eval(`${row} .trk-name-field`, (el) => el.value), '<b>Ралли</b> & "ночь"');
  assert.equal(await page.$$eval(`${row} b`, (els) => els.length), 0, 'the name is text, not markup');
  assert.equal(await page.$eval(row, (el) => el.classList.contains('selected')), true);

  // point size 0, new colour and width
  await page.fill('#track-point-size-input', '0');
  assert.equal(await page.textContent('#track-point-size-val'), 'скрыты');
  await page.fill('#track-width-input', '6');
  assert.equal(await page.textContent('#track-width-val'), '6px');
  await page.fill('#track-name-input', '');
  await page.click('#track-apply-btn');
  let s = await trackState(page);
  assert.deepEqual([s.tracks[0].pointSize, s.tracks[0].width, s.tracks[0].name, s.tracks[0].markers], [0, 6, '<b>Ралли</b> & "ночь"', false]);
  assert.equal((await toastsShown(page)).at(-1), '✓ Свойства обновлены');
  const weight = await page.evaluate(() => window.__geo.tracks.trackLine(window.__geo.store.tracks[0]).options.weight);
  assert.equal(weight, 6);
  // no markers: no tooltip; a right click on the line still gives the nearest point
  await page.click('#modal-tracks .modal-close');
  const p2 = await pagePoint(page, 55.76, 37.65);
  await page.mouse.move(p2.x, p2.y);
  await page.waitForTimeout(100);
  assert.equal(await page.$$eval('.track-point-tooltip', (els) => els.length), 0);
  await clickAt(page, 55.7605, 37.652, { button: 'right' });
  assert.deepEqual(await page.evaluate(() => window.__menus), [{ id: 1, idx: 2, marker: null }]);
  // re-selecting shows the stored size, and applying keeps it at 0
  await page.evaluate(() => window.__geo.trackWindow.selectTrackById(1));
  assert.equal(await page.inputValue('#track-point-size-input'), '0');
  await page.evaluate(() => window.__geo.trackWindow.applyTrackProps());
  assert.equal((await trackState(page)).tracks[0].pointSize, 0);

  // hiding, then applying a look: it stays hidden
  await page.click('#lbl-tracks');
  await page.click(`${row} .trk-vis-bar`);
  s = await trackState(page);
  assert.equal(s.tracks[0].visible, false);
  assert.equal(s.tracks[0].lineOnMap, false);
  assert.equal(await page.textContent(`${row} .trk-vis-bar`), '○');
  await page.fill('#track-point-size-input', '4');
  await page.click('#track-apply-btn');
  s = await trackState(page);
  assert.deepEqual([s.tracks[0].visible, s.tracks[0].lineOnMap, s.tracks[0].markers, s.tracks[0].pointSize], [false, false, false, 4]);
  await page.click(`${row} .trk-vis-bar`);
  s = await trackState(page);
  assert.deepEqual([s.tracks[0].visible, s.tracks[0].lineOnMap, s.tracks[0].markers], [true, true, true]);

  // reverse: times run backwards, entries unchanged, toast
  await page.click('#track-reverse-btn');
  s = await trackState(page);
  assert.deepEqual(s.tracks[0].pointsData.map((d) => d.time), ['2024-05-01T07:40:00Z', 'не время', '2024-05-01T07:10:00Z', '2024-05-01T07:00:00Z']);
  assert.deepEqual(s.tracks[0].points[0], { lat: 55.79, lng: 37.75 });
  assert.equal((await toastsShown(page)).at(-1), 'Трек развёрнут');
  // continuing the reversed track shows no duration line
  await page.click('#track-continue-btn');
  await page.click('#lbl-tracks');
  assert.equal(await isShown(page, '#track-build-panel'), true);
  assert.equal(await isShown(page, '#track-build-extra'), false);
  // hiding the track being drawn is refused
  await page.click(`${row} .trk-vis-bar`);
  assert.equal((await toastsShown(page)).at(-1), 'Сначала завершите редактирование трека');
  assert.equal((await trackState(page)).tracks[0].visible, true);
  await page.click('#track-build-cancel');
  assert.equal(await isShown(page, '#track-controls'), false, 'hidden until a track is clicked');

  // rename from the list: trimmed; blank keeps the old name
  await page.fill(`${row} .trk-name-field`, '  Вечерний  ');
  await page.press(`${row} .trk-name-field`, 'Enter');
  assert.equal((await trackState(page)).tracks[0].name, 'Вечерний');
  assert.equal((await toastsShown(page)).at(-1), 'Трек переименован: Вечерний');
  await page.fill(`${row} .trk-name-field`, '   ');
  await page.press(`${row} .trk-name-field`, 'Enter');
  assert.equal((await trackState(page)).tracks[0].name, 'Вечерний');
  assert.equal(await page.inputValue(`${row} .trk-name-field`), 'Вечерний');

  // centre, then delete
  await page.click(`${row} .trk-meta`);
  await page.evaluate(() => window.__geo.store.map.setView([10, 10], 5, { animate: false }));
  await page.click('#track-center-btn');
  const c = await page.evaluate(() => window.__geo.store.map.getCenter());
  assert.ok(Math.abs(c.lat - 55.745) < 0.05 && Math.abs(c.lng - 37.6) < 0.05, JSON.stringify(c));
  assert.equal((await toastsShown(page)).at(-1), 'Переход к треку: Вечерний');
  await page.click('#track-delete-btn');
  s = await trackState(page);
  assert.deepEqual(s.tracks, []);
  assert.equal(s.selected, null);
  assert.equal(await isShown(page, '#track-controls'), false);
  assert.equal((await toastsShown(page)).at(-1), 'Трек удалён');
  assert.deepEqual(app.errors, []);
});

test('point tooltip: every item escaped; right click on a marker; dragging follows the lock', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await recordPointMenu(page);
  await addTimedTrack(page, { pointSize: 6 });
  const p0 = await pagePoint(page, 55.70, 37.45);
  await page.mouse.move(p0.x + 2, p0.y + 1);
  await page.waitForSelector('.track-point-tooltip');
  const tip = await page.$eval('.track-point-tooltip', (el) => ({ text: el.innerText, imgs: el.querySelectorAll('img').length, bold: [...el.querySelectorAll('b')].map((b) => b.textContent) }));
  assert.equal(tip.imgs, 0);
  assert.deepEqual(tip.text.split('\n'), [
    'Точка #1 из 4', 'Lat: 55.700000', 'Lon: 37.450000', 'Высота: 140.0 м', 'Время: 01.05.2024, 10:00:00',
    'Скорость: 36.0 км/ч', 'Имя: <img src=x>',
  ]);
  assert.deepEqual(tip.bold, ['Точка #1', 'Lat:', 'Lon:', 'Высота:', 'Время:', 'Скорость:', 'Имя:']);
  const p2 = await pagePoint(page, 55.76, 37.65);
  await page.mouse.move(p2.x, p2.y);
  await page.waitForFunction(() => document.querySelector('.track-point-tooltip')?.innerText.startsWith('Точка #3'));
  assert.match(await page.$eval('.track-point-tooltip', (el) => el.innerText), /Время: не время\nОт старта: \d+\.\d\d км$/);

  await page.mouse.click(p2.x, p2.y, { button: 'right' });
  assert.deepEqual(await page.evaluate(() => window.__menus), [{ id: 1, idx: 2, marker: 2 }]);

  // drag point 3 by 60 px: the point and the line follow, its data stays, the map does not pan
  const before = await page.evaluate(() => ({ c: window.__geo.store.map.getCenter(), d: window.__geo.store.tracks[0].pointsData[2] }));
  await page.mouse.move(p2.x, p2.y);
  await page.mouse.down();
  await page.mouse.move(p2.x + 30, p2.y + 20, { steps: 3 });
  await page.mouse.move(p2.x + 60, p2.y + 40, { steps: 3 });
  await page.mouse.up();
  const after = await page.evaluate(() => {
    const { store, tracks } = window.__geo;
    const tr = store.tracks[0];
    return { c: store.map.getCenter(), p: tr.points[2], d: tr.pointsData[2], line: tracks.trackLine(tr).getLatLngs()[2], open: document.getElementById('modal-tracks').classList.contains('open') };
  });
  const moved = await pagePoint(page, after.p.lat, after.p.lng);
  assert.ok(Math.abs(moved.x - (p2.x + 60)) <= 1 && Math.abs(moved.y - (p2.y + 40)) <= 1, JSON.stringify(moved));
  assert.deepEqual(after.c, before.c, 'the map did not pan');
  assert.deepEqual(after.d, before.d, 'the point data stays');
  assert.ok(Math.abs(after.line.lat - after.p.lat) < 1e-9 && Math.abs(after.line.lng - after.p.lng) < 1e-9);
  assert.equal(after.open, false, 'the release does not count as a click on the track');
  // the moved point is found at its new place
  await page.mouse.move(p2.x + 60, p2.y + 40);
  await page.mouse.click(p2.x + 60, p2.y + 40, { button: 'right' });
  assert.deepEqual((await page.evaluate(() => window.__menus)).at(-1), { id: 1, idx: 2, marker: 2 });

  // locked: pressing a point pans the map instead
  await page.keyboard.press('k');
  const q = await pagePoint(page, 55.74, 37.55);
  const lockedBefore = await page.evaluate(() => window.__geo.store.tracks[0].points[1]);
  await page.mouse.move(q.x, q.y);
  await page.mouse.down();
  await page.mouse.move(q.x + 50, q.y + 50, { steps: 5 });
  await page.mouse.up();
  const lockedAfter = await page.evaluate(() => ({ p: window.__geo.store.tracks[0].points[1], c: window.__geo.store.map.getCenter() }));
  assert.deepEqual(lockedAfter.p, lockedBefore);
  assert.notDeepEqual(lockedAfter.c, after.c, 'the map was panned');
  assert.deepEqual(app.errors, []);
});

test('the list: empty text, rows in creation order, play check boxes kept, source tag and sync badge', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await page.click('#lbl-tracks');
  assert.equal(await page.textContent('#track-list'), 'Треков нет. Нажмите «+ Новый трек»');
  await page.evaluate(() => {
    const { tracks, bus } = window.__geo;
    tracks.createTrackFromPoints([{ lat: 55.7, lng: 37.5 }, { lat: 55.8, lng: 37.6 }], 'Первый');
    const b = tracks.createTrackFromPoints([{ lat: 55.7, lng: 37.6 }, { lat: 55.8, lng: 37.7 }], '', { color: '#123456', width: 5 });
    b.source = '<script>android</script>';
    b.syncedAt = '2024-05-01T07:00:00Z';
    bus.emit('tracks-changed');
  });
  const rows = () => page.$$eval('#track-list .trk-row', (rs) => rs.map((r) => ({
    id: r.dataset.trackId, name: r.querySelector('.trk-name-field').value, meta: r.querySelector('.trk-meta').textContent,
    cb: r.querySelector('.track-play-cb').checked, badge: r.querySelector('.sync-badge')?.title || null, scripts: r.querySelectorAll('script').length,
  })));
  let list = await rows();
  assert.deepEqual(list.map((r) => [r.id, r.name]), [['1', 'Первый'], ['2', 'Трек 2']]);
  assert.match(list[1].meta, /^2 точек · \d+\.\d км · <script>android<\/script>$/);
  assert.equal(list[1].scripts, 0);
  assert.equal(list[1].badge, 'Синхр. с desktop · 01.05.2024, 10:00:00');
  assert.equal(list[0].badge, null);
  // ticking a box does not select the row; ticks survive a rebuild
  await page.check('#track-list .trk-row:nth-child(2) .track-play-cb');
  assert.equal(await isShown(page, '#track-controls'), false);
  await page.click('#track-list .trk-row:nth-child(1) .trk-meta');
  assert.equal(await isShown(page, '#track-controls'), true);
  list = await rows();
  assert.deepEqual(list.map((r) => r.cb), [false, true]);
  assert.deepEqual(await page.evaluate(() => window.__geo.trackWindow.tickedTrackIds()), [2]);
  assert.deepEqual(await page.$$eval('.track-play-cb:checked', (els) => els.map((e) => e.value)), ['2']);
  assert.deepEqual(app.errors, []);
});

test('a track of 100,000 points: built with markers, its tooltip and dragging work', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await recordPointMenu(page);
  await page.evaluate(() => {
    const { tracks, bus, store } = window.__geo;
    const pts = [];
    for (let i = 0; i < 100000; i++) pts.push({ lat: 55.6 + (0.3 * i) / 100000, lng: 37.4 + 0.4 * Math.sin(i / 3000) });
    const tr = tracks.createTrackFromPoints(pts, 'Большой');
    tr.pointsData = pts.map((_, i) => ({ ele: i % 500 }));
    bus.emit('tracks-changed');
    store.map.setView([pts[50000].lat, pts[50000].lng], 16, { animate: false });
  });
  const target = await page.evaluate(() => window.__geo.store.tracks[0].points[50000]);
  const p = await pagePoint(page, target.lat, target.lng);
  await page.mouse.move(p.x, p.y);
  await page.waitForSelector('.track-point-tooltip');
  const text = await page.$eval('.track-point-tooltip', (el) => el.innerText);
  assert.match(text, /^Точка #5\d{4} из 100000\n/);
  const idx = Number(text.match(/#(\d+)/)[1]) - 1;
  await page.mouse.down();
  await page.mouse.move(p.x + 40, p.y, { steps: 4 });
  await page.mouse.up();
  const moved = await page.evaluate((i) => window.__geo.store.tracks[0].points[i], idx);
  const mp = await pagePoint(page, moved.lat, moved.lng);
  assert.ok(Math.abs(mp.x - (p.x + 40)) <= 1 && Math.abs(mp.y - p.y) <= 1, JSON.stringify({ mp, p }));
  await page.mouse.click(p.x + 40, p.y, { button: 'right' });
  assert.deepEqual(await page.evaluate(() => window.__menus), [{ id: 1, idx, marker: idx }]);
  await app.screenshot('tracks-100k');
  assert.deepEqual(app.errors, []);
});
