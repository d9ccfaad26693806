// A state too big for local storage (one long rally log, whose GPX text is kept too,
// passes the engine's quota): it is kept in IndexedDB and restored from there; when
// nothing can hold it the user is told (once, and at every explicit save) and no save
// reports success; inside the host the state file keeps everything as well.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startPersistProbe, waitStartup, fakeHost, closeWindow, recordToasts, toastsShown } from './persist-probe.js';

const browser = useBrowser();
const POINTS = 100000;
const OLD_STATE = { version: 1, waypoints: [{ lat: 1, lng: 2, name: 'старая', num: 1 }] };
const SAVE_FAILED = /^❌ Данные не сохранены/;

// The rally log imported as the user imports it: a GPX text through the combined loader.
async function importRallyLog(page) {
  await page.evaluate((n) => {
    const parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="test"><trk><name>Ралли</name><trkseg>'];
    for (let i = 0; i < n; i++) {
      const time = new Date(Date.UTC(2024, 4, 1) + i * 1000).toISOString();
      parts.push(`<trkpt lat="${(55 + i * 1e-6).toFixed(6)}" lon="${(37 + i * 1e-6).toFixed(6)}"><ele>${150 + (i % 40)}</ele><time>${time}</time></trkpt>`);
    }
    parts.push('</trkseg></trk></gpx>');
    window.__persistProbe.loadGPXFile(parts.join('\n'), 'ралли.gpx');
  }, POINTS);
}

const storedNames = async (page) => JSON.parse(await page.evaluate(() => localStorage.getItem('qvl-state'))).waypoints.map((w) => w.name);

async function addWaypointByClick(page) {
  await page.click('#btn-wpt');
  await page.mouse.click(640, 420);
  await page.click('#btn-hand');
}

// The save answers with a toast once the state is held (or is known not to be): a large
// state's IndexedDB write takes a while. Toasts must be recorded (recordToasts).
async function pressSettingsSave(page) {
  await page.click('#btn-settings');
  await page.click('#settings-save');
  await page.waitForFunction(() => window.__toasts.length > 0, null, { polling: 50, timeout: 60000 });
}

test('a state too big for local storage is kept in IndexedDB and restored from it', async (t) => {
  const app = await startPersistProbe(browser, t, { storage: { 'qvl-state': OLD_STATE } });
  const { page } = app;
  await waitStartup(page);
  await importRallyLog(page);
  await addWaypointByClick(page);

  assert.equal(await page.evaluate(() => window.__persistProbe.saveState()), true);
  assert.ok(app.warnings.some((w) => w.startsWith('Save state failed:')), app.warnings.join('\n'));
  assert.deepEqual(await storedNames(page), ['старая'], 'local storage keeps what it had');
  await recordToasts(page);
  await pressSettingsSave(page);
  assert.deepEqual(await toastsShown(page), ['Настройки сохранены']);

  await page.reload();
  await app.waitReady();
  await waitStartup(page);
  const after = await page.evaluate(() => {
    const { store } = window.__persistProbe;
    const [track] = store.tracks;
    return [track.points.length, track.pointsData[track.pointsData.length - 1].ele, store.waypoints.map((w) => w.name), store.importedGpxFiles.length];
  });
  assert.deepEqual(after, [POINTS, 150 + ((POINTS - 1) % 40), ['старая', 'wp2'], 1]);
  assert.deepEqual(app.errors, []);
});

test('when nothing can hold the state the user is told once, and no save reports success', async (t) => {
  const app = await startPersistProbe(browser, t, {
    storage: { 'qvl-state': OLD_STATE },
    // IndexedDB refused, as in a private window or a full disk.
    beforeLoad: (a) => a.context.addInitScript(() => {
      IDBFactory.prototype.open = () => { throw new DOMException('Хранилище недоступно', 'QuotaExceededError'); };
    }),
  });
  const { page } = app;
  await waitStartup(page);
  await importRallyLog(page);
  await recordToasts(page);

  assert.equal(await page.evaluate(() => window.__persistProbe.saveState()), false);
  const first = await toastsShown(page);
  assert.equal(first.length, 1, first.join(' | '));
  assert.match(first[0], SAVE_FAILED);
  // The next ticks fail the same way without repeating it.
  await addWaypointByClick(page);
  assert.equal(await page.evaluate(() => window.__persistProbe.saveState()), false);
  assert.equal((await toastsShown(page)).filter((m) => SAVE_FAILED.test(m)).length, 0);
  // An explicit save says so every time, and never "saved".
  await pressSettingsSave(page);
  const shown = await toastsShown(page);
  assert.ok(shown.some((m) => SAVE_FAILED.test(m)), shown.join(' | '));
  assert.ok(!shown.includes('Настройки сохранены'), shown.join(' | '));
  assert.deepEqual(await storedNames(page), ['старая'], 'the earlier document is left as it was');
  assert.equal(await page.evaluate(() => document.getElementById('toast').dataset.type), 'error');
});

test('inside the host local storage full: the state file keeps everything and restores it', async (t) => {
  const host = fakeHost();
  const app = await startPersistProbe(browser, t, { host, storage: { 'qvl-state': OLD_STATE } });
  const { page } = app;
  await waitStartup(page);
  await importRallyLog(page);
  await addWaypointByClick(page);

  // Closing writes the whole state to the file although local storage refuses it.
  await closeWindow(page);
  const file = JSON.parse(host.files.get(host.stateFile));
  assert.equal(file.tracks[0].points.length, POINTS);
  assert.equal(file.tracks[0].pointsData.length, POINTS);
  assert.deepEqual(file.waypoints.map((w) => w.name), ['старая', 'wp2']);
  assert.deepEqual(app.errors, []);

  await page.reload();
  await app.waitReady();
  await waitStartup(page);
  const after = await page.evaluate(() => {
    const { store } = window.__persistProbe;
    return [store.tracks[0].points.length, store.waypoints.map((w) => w.name)];
  });
  assert.deepEqual(after, [POINTS, ['старая', 'wp2']]);
});
