// The track player under the page clock (exact times, nothing slept): the pace of 100 ms
// per point at 1x, finishing, pause and resume, speed changes, skipped and deleted tracks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startMenusProbe, setView, addTrack } from './menus-probe.js';

const browser = useBrowser();

const line = (n, lng) => Array.from({ length: n }, (_, i) => [55.75 + i * 0.0002, lng]);

async function start(t, tracks) {
  const app = await startMenusProbe(browser, t, { clock: { time: '2024-05-01T10:00:00+03:00' } });
  const { page } = app;
  await page.clock.pauseAt(new Date('2024-05-01T10:01:00+03:00'));
  await setView(page, 55.755, 37.62, 14);
  const ids = [];
  for (const tr of tracks) ids.push(await addTrack(page, tr.points, { name: tr.name, color: tr.color }));
  await page.click('#lbl-tracks');
  await recordToasts(page);
  return { ...app, ids };
}

const tick = (page, ids) => page.evaluate((list) => {
  for (const id of list) document.querySelector(`.track-play-cb[data-track-id="${id}"]`).click();
}, ids);

function players(page) {
  return page.evaluate(() => window.__menus.player.trackPlayers.map((p) => {
    const ll = p.marker.getLatLng();
    return { id: p.trackId, idx: p.pointIdx, running: p.intervalId != null, paused: p.paused, at: [ll.lat, ll.lng], onMap: !!p.marker._map };
  }));
}

const glyphs = (page) => page.locator('.trk-player-glyph').count();
const run = (page, ms) => page.clock.runFor(ms);

test('10 and 100 points at 1x: ends after 0.9 s (toast at 1.0 s) and 9.9 s; markers stay', async (t) => {
  const A = line(10, 37.60);
  const B = line(100, 37.64);
  const { page, ids, errors } = await start(t, [{ points: A, name: 'Короткий', color: '#4adf7a' }, { points: B, name: 'Длинный' }]);
  await tick(page, ids);
  await page.click('#track-player-start');
  assert.deepEqual(await toastsShown(page), ['▶ Воспроизведение 2 треков']);
  let p = await players(page);
  assert.deepEqual(p.map((x) => [x.id, x.idx, x.at]), [[ids[0], 0, A[0]], [ids[1], 0, B[0]]]);

  await run(page, 899);
  assert.deepEqual((await players(page)).map((x) => x.idx), [8, 8]);
  await run(page, 1);
  p = await players(page);
  assert.deepEqual([p[0].idx, p[0].at, p[0].running], [9, A[9], true]);
  assert.deepEqual(await toastsShown(page), []);
  await run(page, 100);
  p = await players(page);
  assert.deepEqual({ running: p[0].running, paused: p[0].paused, at: p[0].at, onMap: p[0].onMap }, { running: false, paused: false, at: A[9], onMap: true });
  assert.deepEqual(await toastsShown(page), ['✓ Трек "Короткий" завершён']);

  await run(page, 8900); // 9.9 s
  p = await players(page);
  assert.deepEqual([p[1].idx, p[1].at, p[1].running], [99, B[99], true]);
  assert.deepEqual(await toastsShown(page), []);
  await run(page, 100);
  p = await players(page);
  assert.deepEqual(p.map((x) => [x.running, x.at, x.onMap]), [[false, A[9], true], [false, B[99], true]]);
  assert.deepEqual(await toastsShown(page), ['✓ Трек "Длинный" завершён']);
  assert.equal(await glyphs(page), 2);

  // The marker's look: "🔺" in 18 px type, the track's colour, a 20 × 20 box centred on the point.
  const look = await page.evaluate(() => {
    const g = document.querySelector('.trk-player-glyph');
    const icon = g.parentElement;
    const s = getComputedStyle(g);
    return {
      text: g.textContent, size: s.fontSize, color: s.color, filter: s.filter,
      box: [icon.style.width, icon.style.height, icon.style.marginLeft, icon.style.marginTop].join(' '),
      classes: [...icon.classList].filter((c) => c !== 'leaflet-zoom-animated'),
    };
  });
  assert.deepEqual(look, {
    text: '🔺', size: '18px', color: 'rgb(74, 223, 122)', filter: 'drop-shadow(rgba(0, 0, 0, 0.8) 0px 2px 4px)',
    box: '20px 20px -10px -10px', classes: ['leaflet-marker-icon'],
  });

  // Finished players are not resumed: "▶ Старт" starts afresh from the first points.
  await page.click('#track-player-start');
  assert.deepEqual(await toastsShown(page), ['▶ Воспроизведение 2 треков']);
  assert.deepEqual((await players(page)).map((x) => [x.idx, x.at, x.running]), [[0, A[0], true], [0, B[0], true]]);
  assert.equal(await glyphs(page), 2);
  assert.deepEqual(errors, []);
});

test('pause and resume with "▶ Продолжение"; ticking other tracks meanwhile changes nothing', async (t) => {
  const { page, ids } = await start(t, [{ points: line(10, 37.60) }, { points: line(100, 37.62) }, { points: line(50, 37.64) }]);
  await tick(page, ids.slice(0, 2));
  await page.click('#track-player-start');
  await run(page, 300);
  await page.click('#track-player-pause');
  assert.deepEqual((await players(page)).map((x) => [x.idx, x.running, x.paused]), [[3, false, true], [3, false, true]]);
  await run(page, 1000);
  assert.deepEqual((await players(page)).map((x) => x.idx), [3, 3]);

  await tick(page, [ids[2]]);
  await page.click('#track-player-start');
  assert.deepEqual((await players(page)).map((x) => [x.id, x.idx, x.running, x.paused]), [[ids[0], 3, true, false], [ids[1], 3, true, false]]);
  await run(page, 100);
  assert.deepEqual((await players(page)).map((x) => x.idx), [4, 4]);
  assert.deepEqual(await toastsShown(page), ['▶ Воспроизведение 2 треков', '⏸ Пауза', '▶ Продолжение']);

  // Stop removes every marker without a toast; a pause with nothing playing still says so.
  await page.click('#track-player-stop');
  assert.deepEqual([await players(page), await glyphs(page)], [[], 0]);
  await page.click('#track-player-pause');
  assert.deepEqual(await toastsShown(page), ['⏸ Пауза']);
  // the next start is a fresh one, now with all three ticked
  await page.click('#track-player-start');
  assert.deepEqual(await toastsShown(page), ['▶ Воспроизведение 3 треков']);
});

test('the speed slider: at once while playing, only at the resume while paused', async (t) => {
  const { page, ids } = await start(t, [{ points: line(100, 37.60) }]);
  await tick(page, ids);
  await page.click('#track-player-start');
  await run(page, 200);
  await page.locator('#track-speed').fill('10');
  assert.equal(await page.textContent('#track-speed-val'), '10x');
  await run(page, 10);
  assert.equal((await players(page))[0].idx, 3);
  await run(page, 90);
  assert.equal((await players(page))[0].idx, 12);

  await page.click('#track-player-pause');
  await page.locator('#track-speed').fill('5');
  assert.equal(await page.textContent('#track-speed-val'), '5x');
  await run(page, 1000);
  assert.deepEqual((await players(page)).map((x) => [x.idx, x.running]), [[12, false]]);
  await page.click('#track-player-start');
  await run(page, 19);
  assert.equal((await players(page))[0].idx, 12);
  await run(page, 1);
  assert.equal((await players(page))[0].idx, 13);
  await run(page, 180);
  assert.equal((await players(page))[0].idx, 22);

  // 50x: one step every 2 ms
  await page.locator('#track-speed').fill('50');
  await run(page, 20);
  assert.equal((await players(page))[0].idx, 32);
});

test('a one-point track is skipped; a deleted track\'s player goes at its next step', async (t) => {
  const { page, ids, errors } = await start(t, [
    { points: line(1, 37.58), name: 'Одна точка' }, { points: line(10, 37.60) }, { points: line(100, 37.62), name: 'Удаляемый' },
  ]);

  await page.click('#track-player-start');
  assert.deepEqual(await toastsShown(page), ['Отметьте треки для воспроизведения']);

  await tick(page, ids);
  await page.click('#track-player-start');
  assert.deepEqual(await toastsShown(page), ['▶ Воспроизведение 2 треков']);
  assert.deepEqual((await players(page)).map((x) => x.id), [ids[1], ids[2]]);

  await run(page, 300);
  await page.click(`#track-list .trk-row[data-track-id="${ids[2]}"] .trk-meta`);
  await page.click('#track-delete-btn');
  assert.equal(await glyphs(page), 2, 'the marker stays until the next step');
  await run(page, 100);
  assert.deepEqual((await players(page)).map((x) => [x.id, x.idx, x.running]), [[ids[1], 4, true]]);
  assert.equal(await glyphs(page), 1);

  // a paused player of a deleted track goes when it is resumed and steps
  await page.click('#track-player-pause');
  await page.click(`#track-list .trk-row[data-track-id="${ids[1]}"] .trk-meta`);
  await page.click('#track-delete-btn');
  await run(page, 500);
  assert.equal(await glyphs(page), 1);
  await page.click('#track-player-start');
  await run(page, 100);
  assert.deepEqual([await players(page), await glyphs(page)], [[], 0]);
  assert.deepEqual(errors, []);
});
