// A state too big for local storage (a long rally log passes the engine's quota): the
// failure is logged, the page goes on, the state file still gets the whole state, and
// nothing the user made is dropped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startPersistProbe, waitStartup, fakeHost, closeWindow, recordToasts, toastsShown } from './persist-probe.js';

const browser = useBrowser();
const POINTS = 200000; // about 20 million characters of JSON with its point data

async function addRallyLog(page) {
  await page.evaluate((n) => {
    const p = window.__persistProbe;
    const points = [];
    const data = [];
    for (let i = 0; i < n; i++) {
      points.push({ lat: 55 + i * 1e-6, lng: 37 + i * 1e-6 });
      data.push({ time: new Date(Date.UTC(2024, 4, 1) + i * 1000).toISOString(), ele: 150 + (i % 40), speed: 12.5, course: 90 });
    }
    const t = p.createTrackFromPoints(points, 'Ралли', { pointSize: 0 });
    t.pointsData = data;
  }, POINTS);
}

test('local storage full: logged, the page goes on, the state file keeps everything', async (t) => {
  const host = fakeHost();
  const app = await startPersistProbe(browser, t, { host, storage: { 'qvl-state': { version: 1, waypoints: [{ lat: 1, lng: 2, name: 'старая', num: 1 }] } } });
  const { page } = app;
  await waitStartup(page);
  await addRallyLog(page);

  const saved = await page.evaluate(() => window.__persistProbe.saveState());
  assert.equal(saved, false);
  assert.ok(app.warnings.some((w) => w.startsWith('Save state failed:')), app.warnings.join('\n'));
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('qvl-state')));
  assert.deepEqual(stored.waypoints.map((w) => w.name), ['старая'], 'the earlier document is left as it was');

  // The page still works.
  await recordToasts(page);
  await page.click('#btn-wpt');
  await page.mouse.click(640, 420);
  const added = await page.evaluate(() => window.__persistProbe.store.waypoints.map((w) => w.name));
  assert.deepEqual(added, ['старая', 'wp2']);
  assert.ok((await toastsShown(page)).includes('Добавлена точка wp2'));

  // Closing writes the whole state to the file although local storage refuses it.
  await closeWindow(page);
  const file = JSON.parse(host.files.get(host.stateFile));
  assert.equal(file.tracks[0].points.length, POINTS);
  assert.equal(file.tracks[0].pointsData.length, POINTS);
  assert.deepEqual(file.waypoints.map((w) => w.name), ['старая', 'wp2']);
  assert.deepEqual(app.errors, []);

  // And the next start restores it from the file.
  await page.reload();
  await app.waitReady();
  await waitStartup(page);
  const after = await page.evaluate((last) => {
    const { store } = window.__persistProbe;
    return [store.tracks[0].points.length, store.tracks[0].pointsData[last].ele, store.waypoints.map((w) => w.name)];
  }, POINTS - 1);
  assert.deepEqual(after, [POINTS, 150 + ((POINTS - 1) % 40), ['старая', 'wp2']]);
});
