// Tracks loaded one after another at places far apart: the point markers of the first
// must not stop the second from loading, nor any file after it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startFilesProbe, runLoader, dataState } from './files-probe.js';

const browser = useBrowser();

// A GPX with one track of n points along a line of about 200 km from (lat, lng): at a
// close zoom it reaches far past the canvas.
function trackGpx(name, lat, lng, n = 200) {
  const pts = Array.from({ length: n }, (_, i) => `<trkpt lat="${(lat + i * 0.01).toFixed(6)}" lon="${(lng + i * 0.015).toFixed(6)}"/>`);
  return `<gpx><trk><name>${name}</name><trkseg>${pts.join('')}</trkseg></trk>`
    + `<wpt lat="${lat}" lon="${lng}"><name>${name} старт</name></wpt></gpx>`;
}

const FILES = [
  { name: 'moscow.gpx', track: 'Москва', at: [55.75, 37.62] },
  { name: 'vladivostok.gpx', track: 'Владивосток', at: [43.12, 131.89] },
  { name: 'chile.gpx', track: 'Сантьяго', at: [-33.45, -70.66] },
  { name: 'again.gpx', track: 'Тверь', at: [56.86, 35.9] },
];

test('tracks far apart load fully one after another, and so does every file after them', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  for (let i = 0; i < FILES.length; i++) {
    const f = FILES[i];
    // The map stays where it is (the combined loader does not move it): close in, at the
    // start of the track loaded before.
    const at = i === 0 ? f.at : FILES[i - 1].at;
    await page.evaluate(([la, ln]) => window.__files.store.map.setView([la, ln], 15, { animate: false }), at);
    // A fault inside the loader shows as a page error; the records tell how far it got.
    await runLoader(page, 'loadGPXFile', trackGpx(f.track, ...f.at), f.name).catch(() => {});
    await page.waitForFunction((n) => window.__files.store.tracks.length === n, i + 1, { timeout: 5000 })
      .catch(async () => assert.fail(`${f.name}: ${JSON.stringify(app.errors)}`));
    // The view goes to the new data, with the old tracks' markers far away.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  }
  const s = await dataState(page);
  assert.deepEqual(s.tracks.map((x) => [x.name, x.points.length]), FILES.map((f) => [f.track, 200]));
  assert.deepEqual(s.sets.map((x) => x.count), [1, 1, 1, 1]);
  assert.deepEqual(await toastsShown(page), FILES.map((f) => '✓ GPX: 1 точек, 1 треков, 0 маршрутов — ' + f.name));
  assert.deepEqual(app.errors, []);
});
