// The silent pull 2 s after the start-up restore, against build/kestrune-server on
// loopback: it takes the server's data when nothing changed here, merges them with what changed
// here since the last push or pull (keeping it), and does nothing without an account.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { toastsShown } from './frame-probe.js';
import { startSyncPage, tempDir, syncView, bind, settled, fillData, dataNames } from './sync-probe.js';

const browser = useBrowser();

// A pushed account: its address, key and server data folder.
async function pushedAccount(t, email) {
  const data = tempDir('kestrune-sync-');
  const a = await startSyncPage(browser, t, data);
  await bind(a, email);
  await fillData(a, 'S');
  await a.page.click('#sync-push');
  await settled(a);
  const key = await a.page.evaluate(() => window.__sync.sync.getSyncConfig().key);
  await a.close();
  return { data, key };
}

const localState = (trackName) => ({
  version: 1,
  counters: { wpCounter: 1, trackIdCounter: 2, routeIdCounter: 1, waypointSetIdCounter: 2 },
  waypointSets: [{ id: 1, name: 'Основной', visible: true }], activeSetId: 1,
  waypoints: [], routes: [], gpxFiles: [],
  tracks: [{ id: 1, name: trackName, color: '#ff0000', width: 3, pointSize: 3, points: [{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }], pointsData: [], visible: true }],
});

const pullsIn = (app) => app.server.log.filter((l) => l.includes('GET /api/sync/pull')).length;

test('the silent pull at start: takes the server data when nothing changed here, no toast', async (t) => {
  const { data, key } = await pushedAccount(t, 'start@example.org');
  const b = await startSyncPage(browser, t, data, { storage: { 'qvl-sync-config': { email: 'start@example.org', syncKey: key } } });
  await b.page.waitForFunction(() => window.__sync.store.tracks.length > 0, null, { timeout: 15000 });
  assert.deepEqual(await dataNames(b), { waypoints: ['S КП1', 'S КП2'], tracks: ['S трек'], routes: ['S маршрут'], gpx: ['S.gpx'] });
  assert.deepEqual(await toastsShown(b.page), []);
  const view = await syncView(b);
  assert.equal(view.status, 'Подключено');
  // The address is in the field, the key is not shown anywhere.
  assert.equal(await b.page.inputValue('#sync-email'), 'start@example.org');
  assert.equal((await b.page.content()).includes(key), false);
});

test('the silent pull at start keeps data changed since the last sync and says so', async (t) => {
  const { data, key } = await pushedAccount(t, 'changed@example.org');
  const b = await startSyncPage(browser, t, data, {
    storage: { 'qvl-sync-config': { email: 'changed@example.org', syncKey: key }, 'qvl-state': localState('мой несохранённый трек') },
  });
  await b.page.waitForFunction(() => document.getElementById('sync-status-text').textContent !== 'Не подключено', null, { timeout: 15000 });
  await settled(b);
  assert.equal((await syncView(b)).status, 'Есть неотправленные изменения');
  // The local track stays beside the server's (its id, taken there too, given anew); kinds
  // empty here come from the server.
  assert.deepEqual(await dataNames(b), {
    waypoints: ['S КП1', 'S КП2'], tracks: ['S трек', 'мой несохранённый трек'], routes: ['S маршрут'], gpx: ['S.gpx'],
  });
  assert.deepEqual(await toastsShown(b.page), []);

  // After a push the same start pulls everything again.
  await b.page.click('#btn-sync');
  await b.page.click('#sync-push');
  await settled(b);
  assert.equal((await syncView(b)).status, 'Подключено');
  await b.page.reload();
  await b.waitReady();
  await b.page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  const pullsBefore = pullsIn(b);
  await b.page.waitForFunction(() => document.getElementById('sync-status-text').textContent === 'Подключено', null, { timeout: 15000 });
  assert.ok(pullsIn(b) > pullsBefore);
  assert.deepEqual((await dataNames(b)).tracks, ['S трек', 'мой несохранённый трек']);
});

test('at start without an address or key the silent pull does nothing and shows nothing', async (t) => {
  const b = await startSyncPage(browser, t, tempDir('kestrune-sync-'), { storage: { 'qvl-sync-config': { email: 'none@example.org' } } });
  await new Promise((r) => setTimeout(r, 3000));
  assert.equal(pullsIn(b), 0);
  assert.deepEqual(await toastsShown(b.page), []);
  assert.equal((await syncView(b)).status, 'Не подключено');
});
