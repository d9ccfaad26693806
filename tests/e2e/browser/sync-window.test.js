// The sync window against build/kestrune-server on loopback: bind, push, pull on a second
// browser profile, the account check with a wrong key, the server down, a pull of tracks
// only, markup in pulled names, and no sync server configured.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { toastsShown, recordToasts } from './frame-probe.js';
import { startProbePage, NO_TILES } from './probe-page.js';
import { startSilentServer } from '../../silent-server.js';
import {
  startSyncPage, tempDir, runCli, syncView, bind, settled, fillData, dataNames,
} from './sync-probe.js';

const browser = useBrowser();

async function pullFromWindow(app) {
  const pulls = () => app.requests.filter((u) => u.includes('/api/sync/pull')).length;
  const before = pulls();
  await app.page.click('#sync-pull');
  await app.page.click('#modal-dialog-ok');
  // The status reads "Загрузка..." from just before the request: once the request is out, the
  // next status that does not end in "..." is the pull's own (under load the click's handler
  // can come after a first look at the status).
  const end = Date.now() + 20000;
  while (pulls() === before) {
    if (Date.now() > end) throw new Error('the pull request was never sent');
    await new Promise((r) => setTimeout(r, 20));
  }
  await settled(app);
}

test('bind, push, and pull on a second profile; the second device waits for approval', async (t) => {
  const data = tempDir('kestrune-sync-');
  const a = await startSyncPage(browser, t, data);
  // An address of the wrong form is refused before any request.
  await a.page.click('#btn-sync');
  for (const bad of ['nav ator@mail.org', 'nav@mailorg']) {
    await a.page.fill('#sync-email', bad);
    await a.page.click('#sync-register');
    assert.deepEqual(await toastsShown(a.page), ['Введите корректный email']);
  }
  assert.equal(a.server.log.filter((l) => l.includes('/api/email/register')).length, 0);

  // The address is used in one form from the start: trimmed, in lower case.
  await bind(a, ' NAV@Example.ORG ');
  let view = await syncView(a);
  assert.equal(view.email, '✅ Привязан · 1 устройств');
  assert.match(view.keyPlace, /хранилище браузера/);
  assert.deepEqual(await toastsShown(a.page), ['Email привязан: nav@example.org']);
  assert.deepEqual(await a.page.evaluate(() => [localStorage.getItem('qvl-sync-email'),
    JSON.parse(localStorage.getItem('qvl-sync-config')).email, document.getElementById('sync-email').value]),
  ['nav@example.org', 'nav@example.org', 'nav@example.org']);
  // The window was open before the binding: its account line follows the new key.
  await a.page.waitForFunction(() => document.getElementById('sync-server-info').textContent.startsWith('На сервере пока нет данных'));

  await fillData(a, 'A');
  await a.page.evaluate(() => window.__sync.sync.updateSyncCounts());
  assert.equal(await a.page.textContent('#sync-wpt-count'), '2');
  await a.page.click('#sync-push');
  await settled(a);
  view = await syncView(a);
  assert.equal(view.status, 'Подключено');
  assert.equal(view.online, true);
  assert.match(view.last, /^\d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d$/);
  assert.deepEqual(await toastsShown(a.page), [`Данные отправлены на ${new URL(a.server.url).host}`]);
  await a.page.click('#sync-test');
  await settled(a);
  assert.equal((await syncView(a)).info, 'На сервере: 2 точек, 1 треков, 1 маршрутов, 1 GPX');
  await a.screenshot('sync-window');

  // The second installation: its own device id, so the account waits for the operator.
  const b = await startSyncPage(browser, t, data);
  await bind(b, 'nav@example.org');
  view = await syncView(b);
  assert.match(view.email, /^Ошибка: Этот email уже привязан к другому устройству/);
  // The operator approves this one device; the page keeps the pickup token and sends it again.
  const deviceB = await b.page.evaluate(() => localStorage.getItem('qvl-sync-device'));
  assert.ok(await b.page.evaluate(() => JSON.parse(localStorage.getItem('qvl-sync-pickup'))['nav@example.org']));
  assert.equal(runCli(['approve', 'nav@example.org', deviceB, '--data', data]).code, 0);
  await b.page.click('#sync-register');
  await b.page.waitForFunction(() => document.getElementById('sync-email-status').textContent.startsWith('✅'));
  assert.equal((await syncView(b)).email, '✅ Привязан · 2 устройств');
  await fillData(b, 'B');
  await pullFromWindow(b);
  // B's own records, never sent, stay beside the pulled ones (numbers taken on both sides are
  // given anew to B's).
  assert.equal((await syncView(b)).status, 'Есть неотправленные изменения');
  assert.deepEqual(await dataNames(b), {
    waypoints: ['A КП1', 'B КП1', 'A КП2', 'B КП2'], tracks: ['A трек', 'B трек'], routes: ['A маршрут', 'B маршрут'],
    gpx: ['B.gpx', 'A.gpx'],
  });
  const pulled = await b.page.evaluate(() => window.__sync.collectState());
  // Records pushed from a desktop keep "desktop"; the pull time is set where none was.
  assert.equal(pulled.tracks[0].source, 'desktop');
  assert.match(pulled.tracks[0].syncedAt, /^\d{4}-\d\d-\d\dT/);
  // The local data before the pull are kept as a copy.
  const copy = JSON.parse(await b.page.evaluate(() => window.__sync.readIdbText('qvl-sync-backup')));
  assert.deepEqual(copy.tracks.map((x) => x.name), ['B трек']);
  // The pulled state is saved at once.
  const saved = JSON.parse(await b.page.evaluate(() => localStorage.getItem('qvl-state')));
  assert.deepEqual(saved.tracks.map((x) => x.name), ['A трек', 'B трек']);
  // The key never goes to a server log line.
  const key = await b.page.evaluate(() => window.__sync.sync.getSyncConfig().key);
  assert.equal(key.length, 43);
  assert.equal([...a.server.log, ...b.server.log].some((l) => l.includes(key)), false);
});

test('a pull with only "Треки" ticked keeps the other local kinds; ids stay unique', async (t) => {
  const data = tempDir('kestrune-sync-');
  const a = await startSyncPage(browser, t, data, { serverArgs: ['--open-binding'] });
  await bind(a, 'tracks@example.org');
  await a.page.evaluate(() => {
    const s = window.__sync;
    for (let i = 1; i <= 3; i++) s.createTrackFromPoints([{ lat: 50, lng: 30 }, { lat: 50.1, lng: 30 + i / 10 }], `сервер ${i}`);
  });
  await a.page.click('#sync-push');
  await settled(a);

  const b = await startSyncPage(browser, t, data, { serverArgs: ['--open-binding'] });
  await bind(b, 'tracks@example.org');
  await fillData(b, 'B');
  await b.page.evaluate(() => {
    const s = window.__sync;
    // Local routes with ids above the server's counters.
    for (let i = 0; i < 3; i++) s.createRouteFromPoints([{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }], `local ${i}`, []);
  });
  const before = await b.page.evaluate(() => window.__sync.collectState());
  for (const id of ['sync-cb-waypoints', 'sync-cb-routes', 'sync-cb-gpx']) await b.page.uncheck('#' + id);
  await pullFromWindow(b);
  const after = await b.page.evaluate(() => window.__sync.collectState());
  assert.deepEqual(after.tracks.map((x) => x.name), ['сервер 1', 'B трек', 'сервер 2', 'сервер 3']);
  assert.deepEqual(after.waypoints.map((x) => x.name), before.waypoints.map((x) => x.name));
  assert.deepEqual(after.waypointSets, before.waypointSets);
  assert.equal(after.activeSetId, before.activeSetId);
  assert.deepEqual(after.routes.map((x) => [x.id, x.name]), before.routes.map((x) => [x.id, x.name]));
  assert.deepEqual(after.gpxFiles.map((x) => x.name), ['B.gpx']);
  // New records take ids above every id in use.
  const fresh = await b.page.evaluate(() => {
    const s = window.__sync;
    const r = s.createRouteFromPoints([{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }], 'new', []);
    const tr = s.createTrackFromPoints([{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }], 'new');
    return { route: r.id, track: tr.id, routes: s.store.routes.map((x) => x.id), tracks: s.store.tracks.map((x) => x.id) };
  });
  assert.equal(new Set(fresh.routes).size, fresh.routes.length);
  assert.equal(new Set(fresh.tracks).size, fresh.tracks.length);
  assert.ok(fresh.route > Math.max(...before.routes.map((x) => x.id)));
});

test('wrong key, server down, markup in pulled names, an old stored key name', async (t) => {
  const data = tempDir('kestrune-sync-');
  const a = await startSyncPage(browser, t, data);
  await bind(a, 'mark@example.org');
  const key = await a.page.evaluate(() => window.__sync.sync.getSyncConfig().key);
  await a.page.evaluate(() => window.__sync.createTrackFromPoints([{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }], '<img src=x onerror="window.__owned=1">'));
  await a.page.click('#sync-push');
  await settled(a);

  // A page whose stored record has the key under its older name, and the address as an older
  // version kept it (as typed), authenticates with it; the address is used in lower case.
  const b = await startSyncPage(browser, t, data, {
    storage: { 'qvl-sync-config': { email: ' Mark@Example.ORG', apiKey: key }, 'qvl-sync-email': 'Mark@Example.ORG' },
  });
  await b.page.click('#btn-sync');
  await b.page.waitForFunction(() => document.getElementById('sync-server-info').textContent.startsWith('На сервере'));
  assert.equal((await syncView(b)).info, 'На сервере: 0 точек, 1 треков, 0 маршрутов');
  assert.deepEqual(await b.page.evaluate(() => [JSON.parse(localStorage.getItem('qvl-sync-config')),
    document.getElementById('sync-email').value]), [{ email: 'mark@example.org', apiKey: key }, 'mark@example.org']);
  await pullFromWindow(b);
  assert.equal(await b.page.evaluate(() => window.__owned), undefined);
  await b.page.click('#lbl-tracks');
  assert.deepEqual((await dataNames(b)).tracks, ['<img src=x onerror="window.__owned=1">']);
  assert.equal(await b.page.evaluate(() => document.querySelectorAll('img[src="x"]').length), 0);
  assert.equal(await b.page.evaluate(() => window.__owned), undefined);

  // A wrong key: the server's error text, red summary.
  const c = await startSyncPage(browser, t, data, {
    storage: { 'qvl-sync-config': { email: 'mark@example.org', syncKey: 'x'.repeat(43) } },
  });
  await c.page.click('#btn-sync');
  await c.page.waitForFunction(() => document.getElementById('sync-server-info').textContent === 'Ключ не найден');
  await c.page.click('#sync-test');
  await settled(c);
  const wrong = await syncView(c);
  assert.match(wrong.status, /^Ошибка: \S/);
  assert.equal(wrong.online, false);

  // The server stops: every operation says so, nothing local changes.
  await a.server.stop();
  await toastsShown(a.page);
  const host = new URL(a.server.url).host;
  await a.page.click('#sync-test');
  await settled(a);
  assert.equal((await syncView(a)).status, 'Нет связи');
  await a.page.click('#sync-push');
  await settled(a);
  await pullFromWindow(a);
  assert.equal((await syncView(a)).status, 'Нет связи');
  assert.deepEqual(await toastsShown(a.page), [
    `Не удалось подключиться к ${host}`, 'Не удалось отправить данные', 'Не удалось загрузить данные']);
  assert.equal((await dataNames(a)).tracks.length, 1);
});

test('a server that takes the connection and never answers: each operation gives up with its text', async (t) => {
  const silent = await startSilentServer(t);
  const app = await startProbePage(browser, t, 'sync', {
    config: { ...NO_TILES.config, syncServer: silent.url },
    storage: { 'qvl-sync-config': { email: 'hung@example.org', syncKey: 'k'.repeat(43) } },
  });
  await app.page.evaluate(() => Object.assign(window.__sync.sync.SYNC_TIMEOUTS, { transferMs: 1000, checkMs: 1000 }));
  await recordToasts(app.page);
  await fillData(app, 'L');
  const before = await dataNames(app);
  // The silent pull at start-up gives up without a word.
  await app.page.waitForFunction(() => document.getElementById('sync-status-text').textContent === 'Нет связи');
  const host = new URL(silent.url).host;
  await app.page.click('#btn-sync');
  await app.page.waitForFunction((h) => document.getElementById('sync-server-info').textContent === `Нет связи с ${h}`, host);
  const cases = [
    ['#sync-test', `Не удалось подключиться к ${host}`],
    ['#sync-push', 'Не удалось отправить данные'],
    ['#sync-pull', 'Не удалось загрузить данные'],
  ];
  for (const [button, toast] of cases) {
    const reached = silent.connections();
    await app.page.click(button);
    if (button === '#sync-pull') await app.page.click('#modal-dialog-ok');
    await app.page.waitForFunction(() => document.getElementById('sync-status-text').textContent !== 'Нет связи');
    await settled(app);
    assert.equal((await syncView(app)).status, 'Нет связи', button);
    assert.deepEqual(await toastsShown(app.page), [toast], button);
    assert.ok(silent.connections() > reached, `${button}: the request reached the server`);
  }
  assert.deepEqual(await dataNames(app), before);
});

test('without a sync server the window says so and nothing is requested', async (t) => {
  const app = await startProbePage(browser, t, 'sync', { ...NO_TILES, storage: { 'qvl-sync-config': { email: 'a@b.cd', syncKey: 'k' } } });
  await app.page.click('#btn-sync');
  await app.page.click('#sync-push');
  await app.page.click('#sync-pull');
  await new Promise((r) => setTimeout(r, 2500));
  const view = await syncView(app);
  assert.equal(view.status, 'Синхронизация не настроена');
  assert.equal(view.info, 'Синхронизация не настроена');
  assert.deepEqual(app.requests.filter((u) => u.includes('/api/')), []);
});
