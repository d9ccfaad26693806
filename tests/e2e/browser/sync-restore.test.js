// The copy made before a pull, in a browser (IndexedDB): the pull's toast names it, the
// sync window lists it and brings it back, keeping a copy of what it replaced; an
// unreadable copy changes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { toastsShown } from './frame-probe.js';
import {
  startSyncPage, tempDir, bind, settled, fillData, dataNames,
} from './sync-probe.js';

const browser = useBrowser();

const copyRows = (app) => app.page.$$eval('#sync-copies .sync-copy', (rows) => rows.map((r) => r.querySelector('.sync-copy-line').textContent));
const storedCopy = async (app) => JSON.parse(await app.page.evaluate(() => window.__sync.readIdbText('qvl-sync-backup')));

/**
 * A page whose start-up pull has had its turn: bound before it, the page would pull at once and
 * make a copy the test does not expect.
 */
async function startDevice(t, data) {
  const app = await startSyncPage(browser, t, data, { serverArgs: ['--open-binding'] });
  await app.page.evaluate(() => window.__sync.sync.startupPullDone());
  return app;
}

/** Device A pushes its data (tag "A"); device B, bound to the same address, has none yet. */
async function twoDevices(t, email) {
  const data = tempDir('kestrune-sync-');
  const a = await startDevice(t, data);
  await bind(a, email);
  await fillData(a, 'A');
  await a.page.click('#sync-push');
  await settled(a);
  const b = await startDevice(t, data);
  await bind(b, email);
  return { a, b };
}

test('the pull names its copy; the copy comes back and what it replaced is kept', async (t) => {
  const { b } = await twoDevices(t, 'copy@example.org');
  assert.deepEqual(await copyRows(b), []);
  assert.equal(await b.page.textContent('#sync-copies'), 'Копий пока нет');
  await fillData(b, 'B');
  await b.page.evaluate(() => window.__sync.addWaypoint({ lat: 50, lng: 30 }, 'B КП3', { silent: true }));
  const own = await dataNames(b);
  await toastsShown(b.page);
  await b.page.click('#sync-pull');
  await b.page.click('#modal-dialog-ok');
  await settled(b);
  // Never synced here: the server's records are merged in, the local ones kept.
  assert.deepEqual(await toastsShown(b.page), [`Данные загружены с ${new URL(b.server.url).host}. `
    + 'Объединено: +2 точки, +1 трек, +1 маршрут, +1 GPX файл с сервера. Копия прежних данных сохранена в браузере']);
  assert.deepEqual((await dataNames(b)).tracks, ['A трек', 'B трек']);
  await b.page.waitForFunction(() => document.querySelectorAll('#sync-copies .sync-copy').length === 1);
  assert.match((await copyRows(b))[0], /^\d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d · точек: 3, треков: 1, маршрутов: 1$/);

  // Cancelled: nothing changes.
  await b.page.click('#sync-copies .sync-copy-restore');
  await b.page.click('#modal-dialog-cancel');
  assert.deepEqual((await dataNames(b)).tracks, ['A трек', 'B трек']);

  await b.page.click('#sync-copies .sync-copy-restore');
  assert.match(await b.page.textContent('#modal-dialog-message'), /точек: 3, треков: 1, маршрутов: 1/);
  await b.page.click('#modal-dialog-ok');
  await b.page.waitForFunction(() => window.__toasts.length > 0);
  assert.deepEqual(await toastsShown(b.page), ['Копия восстановлена. Копия прежних данных сохранена в браузере']);
  assert.deepEqual(await dataNames(b), own);
  assert.equal(await b.page.textContent('#sync-wpt-count'), '3');
  // Saved at once, and the pulled data it replaced are the copy now.
  const saved = JSON.parse(await b.page.evaluate(() => localStorage.getItem('qvl-state')));
  assert.deepEqual(saved.waypoints.map((w) => w.name), own.waypoints);
  const kept = await storedCopy(b);
  assert.deepEqual([kept.backupOf, kept.tracks.map((x) => x.name)], ['before-restore', ['A трек', 'B трек']]);
  await b.page.waitForFunction(() => /точек: 5, треков: 2, маршрутов: 2$/.test(document.querySelector('#sync-copies .sync-copy-line')?.textContent));

  // A copy that cannot be read says so and changes nothing, without asking.
  for (const text of ['{"waypoints":[', '[]']) {
    await b.page.evaluate((x) => window.__sync.writeIdbText('qvl-sync-backup', x), text);
    await b.page.evaluate(() => window.__sync.sync.refreshCopyList());
    assert.deepEqual(await copyRows(b), ['Копия не читается']);
    await b.page.click('#sync-copies .sync-copy-restore');
    await b.page.waitForFunction(() => window.__toasts.length > 0);
    assert.deepEqual(await toastsShown(b.page), ['❌ Копия не читается, данные не изменены']);
    assert.equal(await b.page.isVisible('#modal-dialog'), false);
    assert.deepEqual(await dataNames(b), own);
    assert.equal(await b.page.evaluate(() => window.__sync.readIdbText('qvl-sync-backup')), text);
  }
});

test('what is edited while a pull is on its way is kept; a restore and a pull wait for it', async (t) => {
  const { b } = await twoDevices(t, 'wait@example.org');
  // The pull's answer is held back until the test lets it go.
  let asked;
  const reached = new Promise((resolve) => { asked = resolve; });
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  await b.page.route('**/api/sync/pull', async (route) => {
    asked();
    await gate;
    await route.continue();
  });
  await b.page.evaluate(() => { window.__silent = window.__sync.sync.syncPull(true); });
  await reached;
  await b.page.evaluate(() => window.__sync.addWaypoint({ lat: 50, lng: 30 }, 'B новая', { silent: true }));
  // A pull asked for now follows the one on its way, once confirmed.
  await b.page.click('#sync-pull');
  await b.page.click('#modal-dialog-ok');
  await toastsShown(b.page);
  release();
  await b.page.evaluate(() => window.__silent);
  await b.page.waitForFunction(() => window.__toasts.length > 0);
  assert.deepEqual(await toastsShown(b.page), [`Данные загружены с ${new URL(b.server.url).host}. `
    + 'Объединено: новых данных на сервере нет. Копия прежних данных сохранена в браузере']);
  // The silent pull merged the server's waypoints with the one added meanwhile (its number,
  // taken on the server too, given anew); the pull the user asked for kept it as well, and its
  // copy holds it.
  assert.deepEqual((await dataNames(b)).waypoints, ['A КП1', 'B новая', 'A КП2']);
  assert.deepEqual((await storedCopy(b)).waypoints.map((w) => w.name), ['A КП1', 'B новая', 'A КП2']);
});
