// The tile download in Chromium against the loopback tile server, answered per tile
// (delayed, failed, hanging, 404), and the package it writes, read back with the
// sqlite3 command-line tool.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startOfflineProbe, selectArea, settingsState } from './offline-probe.js';
import { estimateTiles, tilePositions } from '../../../page/offline/tile-grid.js';

const browser = useBrowser();
const AREA = { south: 55.6, west: 37.4, north: 55.9, east: 37.8 };
const GPS_HOST = { osmGpsTraces: 'https://{s}.gps-tile.openstreetmap.org' };
const positionsOf = (zMin, zMax) => [...tilePositions(estimateTiles(AREA, zMin, zMax))];
const key = ({ z, x, y }) => `${z}/${x}/${y}`;
const isOsm = (r) => r.tile && r.host.endsWith('.tile.openstreetmap.org');
// The layer the map does not show, so that every request of it is the download's.
const isTopo = (r) => r.tile && r.host.endsWith('tile.opentopomap.org');
const isGps = (r) => r.tile && r.host.endsWith('gps-tile.openstreetmap.org');
const never = () => new Promise(() => {});

function sqlite(file, sql) {
  return execFileSync('sqlite3', [file, sql], { encoding: 'utf8' }).trim();
}

async function tempDir(t) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'kestrune-offline-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  return dir;
}

// Each OpenStreetMap tile answers its own address as the body ("tile z/x/y"), unless
// `special` (by "z/x/y") says otherwise.
function answerTiles(app, special = {}, match = isOsm) {
  app.tileServer.answer(match, (r) => {
    const k = key(r.tile);
    if (special[k]) return special[k](r);
    return { status: 200, headers: { 'content-type': 'image/png' }, body: `tile ${k}` };
  });
}

async function setUp(t, options = {}) {
  const app = await startOfflineProbe(browser, t, options);
  await recordToasts(app.page);
  await selectArea(app.page, AREA);
  return app;
}

async function choose(page, { layer = 'OpenStreetMap', zMin = 9, zMax = 10, format = 'locus', overlays = [] } = {}) {
  await page.selectOption('#dl-layer-select', layer);
  await page.selectOption('#dl-zoom-min', String(zMin));
  await page.selectOption('#dl-zoom-max', String(zMax));
  await page.selectOption('#dl-format', format);
  if (overlays.length) await page.click('#dl-blend summary');
  for (const o of overlays) await page.check(`#dl-overlay-checks .dl-overlay-cb[value="${o}"]`);
}

// Clicks "⬇ Скачать" and saves the offered download to dir; gives its path and name.
async function downloadPackage(page, dir) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 90000 }), page.click('#dl-start')]);
  const file = path.join(dir, download.suggestedFilename());
  await download.saveAs(file);
  return { file, name: download.suggestedFilename() };
}

const idle = (page) => page.waitForFunction(() => !window.__offline.downloadRun.dlAbortController
  && !document.getElementById('dl-buttons').hidden, null, { timeout: 90000 });

test('single layer: the exact layout, "locus" zooms, what each tile answered, progress and the toast', async (t) => {
  const app = await setUp(t);
  const { page } = app;
  const all = positionsOf(9, 11);
  const [notFound, failing, slow] = [all[1], all[3], all[5]];
  answerTiles(app, {
    [key(notFound)]: () => ({ status: 404, body: 'no' }),
    [key(slow)]: (r) => new Promise((res) => setTimeout(() => res({ status: 200, body: `tile ${key(r.tile)}` }), 500)),
  }, isTopo);
  await app.context.route(new RegExp(`/${failing.z}/${failing.x}/${failing.y}\\.png$`), (route) => route.abort('failed'));
  await page.evaluate(() => {
    window.__status = [];
    new MutationObserver(() => window.__status.push([document.getElementById('dl-prog-status').textContent, document.getElementById('dl-prog-speed').textContent]))
      .observe(document.getElementById('dl-progress-area'), { childList: true, subtree: true, characterData: true });
  });
  await choose(page, { layer: 'OpenTopoMap', zMin: 9, zMax: 11, format: 'locus' });
  const dir = await tempDir(t);
  const { file, name } = await downloadPackage(page, dir);
  await idle(page);

  assert.equal(name, 'OpenTopoMap_z9-11.sqlitedb');
  // The layout's two tables as other readers know them, and the program's own table of fetch
  // times beside them: one row per tile, written with it.
  assert.equal(sqlite(file, '.schema'), [
    'CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s));',
    'CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER);',
    'CREATE TABLE kestrune_tile_time (x INTEGER, y INTEGER, z INTEGER, fetched INTEGER, PRIMARY KEY (x, y, z)) WITHOUT ROWID;',
  ].join('\n'));
  assert.equal(sqlite(file, 'SELECT minzoom, maxzoom FROM info'), '6|8');
  const now = Math.floor(Date.now() / 1000);
  assert.equal(sqlite(file, `SELECT count(*) FROM tiles t JOIN kestrune_tile_time k USING (x, y, z) WHERE k.fetched BETWEEN ${now - 600} AND ${now}`),
    sqlite(file, 'SELECT count(*) FROM tiles'));
  assert.equal(sqlite(file, 'SELECT count(*) FROM kestrune_tile_time'), sqlite(file, 'SELECT count(*) FROM tiles'));
  const stored = sqlite(file, 'SELECT x, y, z, s, CAST(image AS TEXT) FROM tiles ORDER BY z DESC, x, y').split('\n');
  const want = all.filter((p) => p !== notFound && p !== failing)
    .map((p) => `${p.x}|${p.y}|${17 - p.z}|0|tile ${key(p)}`);
  assert.deepEqual(stored.sort(), want.sort());
  const saved = all.length - 2;
  assert.deepEqual(await toastsShown(page), [
    'Выделите область: зажмите ЛКМ и протяните. Escape — отмена.',
    `✅ Скачано: OpenTopoMap_z9-11.sqlitedb (${saved} тайлов; не скачано: 2)`,
  ]);
  // Every position asked for once, then the failed ones once more at the end (the aborted
  // one never reaches the server); progress every 10 positions and at the end.
  const asked = app.tileServer.requests.filter(isTopo).map((r) => key(r.tile));
  assert.deepEqual(asked.slice(0, all.length - 1).sort(), all.filter((p) => p !== failing).map(key).sort());
  assert.deepEqual(asked.slice(all.length - 1), [key(notFound)]);
  const statuses = await page.evaluate(() => window.__status.map((s) => s[0]));
  const retried = statuses.filter((s) => s.startsWith('Повтор пропущенных: '));
  assert.equal(retried.at(-1), 'Повтор пропущенных: 2 / 2 тайлов (100%) · ошибок: 2');
  const counted = [...new Set(statuses.filter((s) => /тайлов/.test(s) && !retried.includes(s)))];
  const steps = [...Array(Math.floor(all.length / 10)).keys()].map((i) => (i + 1) * 10);
  if (all.length % 10) steps.push(all.length);
  // The two failed positions are counted as they come.
  const withoutErrors = counted.map((c) => c.replace(/ · ошибок: [12]$/, ''));
  assert.deepEqual(withoutErrors, steps.map((d) => `${d} / ${all.length} тайлов (${Math.round((d / all.length) * 100)}%)`));
  assert.equal(counted.at(-1), `${all.length} / ${all.length} тайлов (100%) · ошибок: 2`);
  assert.ok(statuses.includes('Инициализация sql.js...') && statuses.includes('Сохранение файла...'));
  assert.ok((await page.evaluate(() => window.__status.map((s) => s[1]))).some((s) => /^\d+ т\/с · ~\d+ сек$/.test(s)));
  // The window stays with its area; the rectangle is gone.
  const s = await settingsState(page);
  assert.deepEqual([s.open, s.rect, !!s.bounds], [true, false, true]);
  assert.deepEqual(app.externalRequests, []);
});

test('"osmand" and a TMS source: flipped rows asked, unflipped rows stored, zooms as they are', async (t) => {
  const app = await setUp(t);
  const { page } = app;
  const asked = [];
  app.tileServer.answer((r) => r.tile && r.path.startsWith('/ggc250/'), (r) => {
    asked.push(key(r.tile));
    return { status: 200, body: `ggc ${key(r.tile)}` };
  });
  await choose(page, { layer: 'ГГЦ 250м', zMin: 9, zMax: 10, format: 'osmand' });
  const { file } = await downloadPackage(page, await tempDir(t));
  await idle(page);
  const all = positionsOf(9, 10);
  assert.deepEqual(asked.sort(), all.map((p) => `${p.z}/${p.x}/${2 ** p.z - 1 - p.y}`).sort());
  assert.equal(sqlite(file, 'SELECT * FROM info'), '9|10');
  const stored = sqlite(file, 'SELECT x, y, z, CAST(image AS TEXT) FROM tiles').split('\n');
  assert.deepEqual(stored.sort(), all.map((p) => `${p.x}|${p.y}|${p.z}|ggc ${p.z}/${p.x}/${2 ** p.z - 1 - p.y}`).sort());
});

test('stop while tiles hang: the file holds exactly the tiles that came', async (t) => {
  const app = await setUp(t);
  const { page } = app;
  const all = positionsOf(9, 11);
  const quick = new Set(all.slice(0, 3).map(key));
  let answered = 0;
  answerTiles(app, Object.fromEntries(all.map((p) => [key(p), (r) => {
    if (!quick.has(key(r.tile))) return never();
    answered++;
    return { status: 200, body: `tile ${key(r.tile)}` };
  }])));
  await choose(page, { zMin: 9, zMax: 11 });
  const dir = await tempDir(t);
  const pending = page.waitForEvent('download', { timeout: 60000 });
  await page.click('#dl-start');
  // Three answered; the four workers then hang on the next positions.
  await page.waitForFunction(() => document.querySelectorAll('#dl-progress-area:not([hidden])').length === 1);
  await new Promise((r) => { const tick = () => (answered >= 3 ? r() : setTimeout(tick, 50)); tick(); });
  await page.click('#dl-stop');
  const download = await pending;
  const file = path.join(dir, download.suggestedFilename());
  await download.saveAs(file);
  await idle(page);
  assert.deepEqual(sqlite(file, 'SELECT CAST(image AS TEXT) FROM tiles').split('\n').sort(), [...quick].map((k) => `tile ${k}`).sort());
  const toasts = await toastsShown(page);
  assert.deepEqual(toasts.slice(-2), ['Скачивание остановлено. Скачанные тайлы будут сохранены.',
    '⏹ Остановлено. Скачано: OpenStreetMap_z9-11.sqlitedb (3 тайлов)']);
});

// Notes each tile request of the page and when its answer has been read (or failed), so
// that a test knows which requests are still open.
function watchTileFetches() {
  const real = window.fetch;
  window.__tileFetches = [];
  window.fetch = function watched(input, init) {
    const url = String(input?.url || input);
    if (!url.includes('.tile.openstreetmap.org')) return real.call(this, input, init);
    const entry = { url, settled: false };
    window.__tileFetches.push(entry);
    const settle = () => { entry.settled = true; };
    return real.call(this, input, init).then((res) => {
      const read = res.arrayBuffer.bind(res);
      res.arrayBuffer = () => read().finally(settle);
      if (!res.ok) settle();
      return res;
    }, (e) => { settle(); throw e; });
  };
}

// The page clock runs the product's own 30 s time-out: once every other tile of the download
// has been read, the clock is moved on by 30 s instead of the test waiting for it.
test('a tile that never answers ends after the 30 s time-out as an error; the rest is saved', async (t) => {
  const app = await setUp(t, { clock: true, beforeLoad: (a) => a.context.addInitScript(watchTileFetches) });
  const { page } = app;
  const all = positionsOf(9, 10);
  const silent = key(all[0]);
  answerTiles(app, { [silent]: never });
  await choose(page, { zMin: 9, zMax: 10 });
  const from = await page.evaluate(() => window.__tileFetches.length);
  const saved = downloadPackage(page, await tempDir(t));
  // Asked twice (the failed tile is asked once more at the end): each time, once nothing
  // else is open, the clock moves on by the time-out.
  for (const asked of [1, 2]) {
    await page.waitForFunction(([n, others, hung, times]) => {
      const mine = window.__tileFetches.slice(n);
      const read = (k) => mine.some((f) => f.settled && f.url.includes(`/${k}.png`));
      return others.every(read) && mine.filter((f) => f.url.includes(`/${hung}.png`)).length === times
        && window.__tileFetches.every((f) => f.settled || f.url.includes(`/${hung}.png`));
    }, [from, all.slice(1).map(key), silent, asked], { timeout: 60000 });
    assert.ok(await page.evaluate(() => !!window.__offline.downloadRun.dlAbortController), 'the download waits for the silent tile');
    await page.clock.fastForward(30000);
  }
  const { file } = await saved;
  await idle(page);
  assert.equal(sqlite(file, 'SELECT count(*) FROM tiles'), String(all.length - 1));
  assert.equal((await toastsShown(page)).at(-1), `✅ Скачано: OpenStreetMap_z9-10.sqlitedb (${all.length - 1} тайлов; не скачано: 1)`);
});

test('blended: an overlay alone gives a 256 × 256 PNG; nothing at all is an error', async (t) => {
  const app = await setUp(t, { config: { tileHosts: GPS_HOST } });
  const { page } = app;
  const all = positionsOf(9, 10);
  const [onlyOverlay, nothing] = all;
  // Other tiles of both layers: the server's real PNG.
  const failed = new Set([key(onlyOverlay), key(nothing)]);
  app.tileServer.answer((r) => isOsm(r) && failed.has(key(r.tile)), { status: 404 });
  app.tileServer.answer((r) => isGps(r) && key(r.tile) === key(nothing), { status: 500 });
  await choose(page, { zMin: 9, zMax: 10, format: 'osmand', overlays: ['OSM GPS треки'] });
  const { file, name } = await downloadPackage(page, await tempDir(t));
  await idle(page);
  assert.equal(name, 'OpenStreetMap+1ov_z9-10.sqlitedb');
  const rows = sqlite(file, "SELECT x || '/' || y, hex(substr(image, 1, 8)), hex(substr(image, 17, 8)) FROM tiles").split('\n');
  assert.equal(rows.length, all.length - 1);
  assert.ok(!rows.some((r) => r.startsWith(`${nothing.x}/${nothing.y}|`)));
  for (const r of rows) {
    const [, sig, size] = r.split('|');
    assert.equal(sig, '89504E470D0A1A0A', 'PNG signature');
    assert.equal(size, '0000010000000100', '256 × 256');
  }
  // Each layer of a position asked once: base then overlay; the position that gave nothing
  // once more at the end.
  const gps = app.tileServer.requests.filter(isGps).map((r) => key(r.tile));
  assert.deepEqual(gps.slice(0, all.length).sort(), all.map(key).sort());
  assert.deepEqual(gps.slice(all.length), [key(nothing)]);
});

test('refusals: no area, zooms upside down, nothing fetched', async (t) => {
  const app = await startOfflineProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await page.evaluate(() => window.__offline.offline.downloadTiles());
  assert.deepEqual(await toastsShown(page), ['Область не выбрана']);
  await selectArea(page, AREA);
  await choose(page, { zMin: 12, zMax: 10 });
  await page.click('#dl-start');
  answerTiles(app, Object.fromEntries(positionsOf(9, 9).map((p) => [key(p), () => ({ status: 404 })])));
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Зум'));
  await choose(page, { zMin: 9, zMax: 9 });
  await page.click('#dl-start');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Не удалось скачать ни одного тайла');
  await idle(page);
  assert.deepEqual((await toastsShown(page)).slice(1), ['Зум "от" должен быть ≤ зум "до"', 'Не удалось скачать ни одного тайла']);
  // Finished without a file: the rectangle goes, the area and the window stay.
  const s = await settingsState(page);
  assert.deepEqual([s.rect, s.open, !!s.bounds], [false, true, true]);
});

// A stand-in host: the save dialog answers from window.__saveAnswers, written files land
// in window.__written (path -> base64), each dialog request in window.__saveRequests.
function fakeHost() {
  window.__saveAnswers = [];
  window.__saveRequests = [];
  window.__written = {};
  const fail = () => Promise.reject(new Error('not here'));
  window.__KESTRUNE_IPC__ = fail;
  window.__KESTRUNE__ = {
    dialog: { open: fail, save: (o) => { window.__saveRequests.push(o); return Promise.resolve(window.__saveAnswers.shift() ?? null); } },
    fs: {
      writeFile: (p, bytes) => {
        const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
        let raw = '';
        for (let i = 0; i < b.length; i += 0x8000) raw += String.fromCharCode(...b.subarray(i, i + 0x8000));
        window.__written[p] = btoa(raw);
        return Promise.resolve();
      },
      writeTextFile: () => Promise.resolve(), readTextFile: fail, readBinaryFile: fail,
      exists: () => Promise.resolve(false), mkdir: () => Promise.resolve(),
    },
    path: { documentDir: fail },
  };
}

test('inside the host: the save dialog first (cancel asks for nothing), then the bytes through the file service', async (t) => {
  const app = await setUp(t, { beforeLoad: (a) => a.context.addInitScript(fakeHost) });
  const { page } = app;
  answerTiles(app, {}, isTopo);
  await choose(page, { layer: 'OpenTopoMap', zMin: 9, zMax: 10 });
  await page.click('#dl-start');
  await page.waitForFunction(() => window.__saveRequests.length === 1);
  await idle(page);
  assert.equal(app.tileServer.requests.filter(isTopo).length, 0, 'cancelled: no tile asked');

  await page.evaluate(() => window.__saveAnswers.push('/home/u/Карты/москва.sqlitedb'));
  await page.click('#dl-start');
  await page.waitForFunction(() => Object.keys(window.__written).length === 1, null, { timeout: 60000 });
  await idle(page);
  const requests = await page.evaluate(() => window.__saveRequests);
  assert.deepEqual(requests.map((r) => [r.defaultPath, r.filters]), [
    ['OpenTopoMap_z9-10.sqlitedb', [{ name: 'SQLiteDB', extensions: ['sqlitedb'] }]],
    ['OpenTopoMap_z9-10.sqlitedb', [{ name: 'SQLiteDB', extensions: ['sqlitedb'] }]],
  ]);
  const written = await page.evaluate(() => window.__written);
  const file = path.join(await tempDir(t), 'from-host.sqlitedb');
  await writeFile(file, Buffer.from(written['/home/u/Карты/москва.sqlitedb'], 'base64'));
  const n = positionsOf(9, 10).length;
  assert.equal(sqlite(file, 'SELECT count(*) FROM tiles'), String(n));
  assert.equal((await toastsShown(page)).at(-1), `✅ Сохранено: москва.sqlitedb (${n} тайлов)`);
  assert.equal(await page.evaluate(() => localStorage.getItem('qvl-last-save-dir')), '/home/u/Карты');
  // The next dialog starts in the remembered folder.
  await page.click('#dl-start');
  await page.waitForFunction(() => window.__saveRequests.length === 3);
  assert.equal((await page.evaluate(() => window.__saveRequests[2].defaultPath)), '/home/u/Карты/OpenTopoMap_z9-10.sqlitedb');
});

test('a layer of "Мои карты" is offered and downloaded from its own template, TMS rows flipped', async (t) => {
  // The layer's host stands in behind the loopback service server, as every outside host.
  const app = await setUp(t, {
    beforeLoad: (a) => a.context.addInitScript((value) => localStorage.setItem('qvl-custom-layers', value), JSON.stringify([
      { name: 'Моя топо', url: `${a.tileServer.origin}/{s}.mine.test/{z}/{x}/{y}.png`, maxZoom: 18, tms: true, subdomains: 'pq', id: 1 },
    ])),
  });
  const { page } = app;
  const asked = [];
  app.tileServer.answer((r) => r.tile && r.host.endsWith('.mine.test'), (r) => {
    asked.push([r.host.split('.')[0], key(r.tile)]);
    return { status: 200, body: `mine ${key(r.tile)}` };
  });
  const offered = await page.$$eval('#dl-layer-select option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(offered.at(-1), ['custom:Моя топо', 'Моя топо (Мои карты)']);
  await choose(page, { layer: 'custom:Моя топо', zMin: 9, zMax: 9, format: 'osmand' });
  const { file, name } = await downloadPackage(page, await tempDir(t));
  await idle(page);
  assert.equal(name, 'Моя_топо_z9-9.sqlitedb');
  const all = positionsOf(9, 9);
  assert.deepEqual(asked.map(([, k]) => k).sort(), all.map((p) => `${p.z}/${p.x}/${2 ** p.z - 1 - p.y}`).sort());
  assert.ok(asked.every(([s]) => s === 'p' || s === 'q'), 'the layer\'s own subdomains');
  assert.equal(sqlite(file, 'SELECT count(*) FROM tiles'), String(all.length));
});
