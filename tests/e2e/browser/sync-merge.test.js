// Sync that never loses an edit, against build/kestrune-server on loopback: two browser
// profiles of one account and a raw client that sends the protocol's bodies without
// baseRevision. A push from a stale base is refused, pulled, merged and sent again; a push of
// one kind leaves the others on the server; a pull merges instead of replacing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { toastsShown } from './frame-probe.js';
import { jsonRequest } from '../../server/harness.js';
import { startSyncPage, tempDir, syncView, bind, settled, fillData, dataNames } from './sync-probe.js';

const browser = useBrowser();

// The start-up's silent pull is over (it found no account), so it cannot run in between.
async function started(app) {
  await app.page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  await app.page.evaluate(() => window.__sync.sync.startupPullDone());
  return app;
}

async function twoProfiles(t, email) {
  const data = tempDir('kestrune-sync-');
  const opts = { serverArgs: ['--open-binding'] };
  const a = await started(await startSyncPage(browser, t, data, opts));
  await bind(a, email);
  const b = await started(await startSyncPage(browser, t, data, opts));
  await bind(b, email);
  await toastsShown(a.page);
  await toastsShown(b.page);
  return { a, b };
}

async function push(app) {
  await toastsShown(app.page);
  await app.page.click('#sync-push');
  await settled(app);
  await app.page.waitForFunction(() => window.__toasts.length > 0);
}

// The summary line is asked again after each push and pull: it comes to read `text`.
async function infoReads(app, text) {
  await app.page.waitForFunction((x) => document.getElementById('sync-server-info').textContent === x, text, { timeout: 5000 })
    .catch(() => {});
  assert.equal((await syncView(app)).info, text);
}

async function pull(app) {
  await app.page.click('#sync-pull');
  await app.page.click('#modal-dialog-ok');
  await settled(app);
}

const addWaypoint = (app, name) => app.page.evaluate((n) => window.__sync.addWaypoint({ lat: 56.33, lng: 36.73 }, n, { silent: true }), name);
const addTrack = (app, name) => app.page.evaluate((n) => window.__sync.createTrackFromPoints([{ lat: 55, lng: 37 }, { lat: 55.2, lng: 37.2 }], n), name);
const host = (app) => new URL(app.server.url).host;
const serverDoc = async (app) => {
  const { email, key } = await app.page.evaluate(() => window.__sync.sync.getSyncConfig());
  return (await jsonRequest(`${app.server.url}/api/sync/pull`, { headers: { 'X-Sync-Email': email, 'X-Sync-Key': key } })).json;
};

test('a push from a stale base is merged with the server and sent again: no edit is lost', async (t) => {
  const { a, b } = await twoProfiles(t, 'lost@example.org');
  await fillData(a, 'A');
  await push(a);
  await pull(b);
  await toastsShown(b.page);

  await addWaypoint(a, 'Клин');
  await push(a);
  // B has not pulled since: its push is refused, the server's data merged here, sent again.
  await addTrack(b, 'B трек');
  await push(b);
  assert.deepEqual(await toastsShown(b.page), [`Данные отправлены на ${host(b)}. Объединено: +1 точка с сервера`]);
  assert.equal((await syncView(b)).status, 'Подключено');
  assert.deepEqual((await dataNames(b)).waypoints, ['A КП1', 'A КП2', 'Клин']);
  const onServer = await serverDoc(b);
  assert.deepEqual(onServer.waypoints.map((w) => w.name), ['A КП1', 'A КП2', 'Клин']);
  assert.deepEqual(onServer.tracks.map((x) => x.name), ['A трек', 'B трек']);
  await infoReads(b, 'На сервере: 3 точек, 2 треков, 1 маршрутов, 1 GPX');

  await pull(a);
  assert.deepEqual(await dataNames(a), {
    waypoints: ['A КП1', 'A КП2', 'Клин'], tracks: ['A трек', 'B трек'], routes: ['A маршрут'], gpx: ['A.gpx'],
  });
  assert.equal((await syncView(a)).status, 'Подключено');
});

test('a push of tracks only leaves the server\'s waypoints; the start-up pull keeps them', async (t) => {
  const { a, b } = await twoProfiles(t, 'partial@example.org');
  await fillData(a, 'A');
  await push(a);
  await pull(b);
  await addTrack(b, 'B трек');
  for (const id of ['sync-cb-waypoints', 'sync-cb-routes', 'sync-cb-gpx']) await b.page.uncheck('#' + id);
  await push(b);
  const onServer = await serverDoc(b);
  assert.deepEqual(onServer.waypoints.map((w) => w.name), ['A КП1', 'A КП2']);
  assert.deepEqual(onServer.tracks.map((x) => x.name), ['A трек', 'B трек']);

  // A starts again: its silent pull takes B's track and keeps every waypoint.
  await a.page.reload();
  await a.waitReady();
  await a.page.waitForFunction(() => window.__sync.store.tracks.length === 2, null, { timeout: 15000 });
  await settled(a);
  assert.deepEqual(await dataNames(a), {
    waypoints: ['A КП1', 'A КП2'], tracks: ['A трек', 'B трек'], routes: ['A маршрут'], gpx: ['A.gpx'],
  });
  assert.equal((await syncView(a)).status, 'Подключено');
});

test('an old client\'s push moves the revision: the next push and pull merge it, a clash keeps both', async (t) => {
  const { a } = await twoProfiles(t, 'old@example.org');
  await fillData(a, 'A');
  await push(a);
  // A client of the original protocol: no baseRevision, its own copy of the data with one
  // waypoint renamed and one added.
  const doc = await serverDoc(a);
  const { email, key } = await a.page.evaluate(() => window.__sync.sync.getSyncConfig());
  const { _source, revision, ...old } = doc;
  old.waypoints = [{ ...old.waypoints[0], name: 'Клин (телефон)' }, old.waypoints[1],
    { lat: 56, lng: 37, name: 'С телефона', num: 50, setId: old.waypoints[0].setId }];
  const sent = await jsonRequest(`${a.server.url}/api/sync/push`,
    { method: 'POST', headers: { 'X-Sync-Email': email, 'X-Sync-Key': key }, body: old });
  assert.deepEqual(sent.json, { ok: true, revision: revision + 1 });

  // Meanwhile A renamed the same waypoint: both copies stay, the server's under its name.
  await a.page.evaluate(() => { window.__sync.store.waypoints[0].name = 'Клин (ноутбук)'; });
  await push(a);
  assert.deepEqual(await toastsShown(a.page),
    [`Данные отправлены на ${host(a)}. Объединено: +1 точка с сервера, 1 конфликт`]);
  const names = (await serverDoc(a)).waypoints.map((w) => w.name);
  assert.deepEqual(names, ['Клин (телефон)', 'Клин (ноутбук) (это устройство)', 'A КП2', 'С телефона']);
  assert.deepEqual((await dataNames(a)).waypoints, names);
});

test('a pull keeps what was added here and says what it merged', async (t) => {
  const { a, b } = await twoProfiles(t, 'pullmerge@example.org');
  await fillData(a, 'A');
  await push(a);
  await pull(b);
  for (const n of ['Тверь', 'Дмитров', 'Рогачёво']) await addWaypoint(a, n);
  await push(a);
  await addTrack(b, 'B трек');
  await toastsShown(b.page);
  await pull(b);
  assert.deepEqual(await toastsShown(b.page),
    [`Данные загружены с ${host(b)}. Объединено: +3 точки с сервера. Копия прежних данных сохранена в браузере`]);
  assert.deepEqual((await dataNames(b)).tracks, ['A трек', 'B трек']);
  assert.deepEqual((await dataNames(b)).waypoints, ['A КП1', 'A КП2', 'Тверь', 'Дмитров', 'Рогачёво']);
  assert.equal((await syncView(b)).status, 'Есть неотправленные изменения');
  await infoReads(b, 'На сервере: 5 точек, 1 треков, 1 маршрутов, 1 GPX');
});

test('a push refused again after the merge asks to send again and keeps the merge here', async (t) => {
  const { a, b } = await twoProfiles(t, 'again@example.org');
  await fillData(a, 'A');
  await push(a);
  await addTrack(b, 'B трек');
  // Another installation pushes between B's merge and its second push.
  let pushes = 0;
  await b.page.route('**/api/sync/push', async (route) => {
    pushes += 1;
    if (pushes === 2) {
      const { _source, revision, ...body } = await serverDoc(a);
      const { email, key } = await a.page.evaluate(() => window.__sync.sync.getSyncConfig());
      await jsonRequest(`${a.server.url}/api/sync/push`,
        { method: 'POST', headers: { 'X-Sync-Email': email, 'X-Sync-Key': key }, body: { ...body, baseRevision: revision } });
    }
    return route.fulfill({ response: await route.fetch() });
  });
  await push(b);
  const again = 'Данные на сервере снова изменились, пока шло объединение: отправьте ещё раз';
  assert.deepEqual(await toastsShown(b.page), [again]);
  assert.equal((await syncView(b)).status, `Ошибка: ${again}`);
  // The merge stays here: B's own track beside the pulled data, ready for the next push.
  assert.deepEqual((await dataNames(b)).tracks, ['A трек', 'B трек']);
});
