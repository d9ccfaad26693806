// Offline tile packages in the real host with no network: a package opened through the (canned)
// open dialog is read by the host in place and drawn from kestrune://app/__tiles/, only ids the
// host handed out are served, and the package is opened again after a restart, or listed as
// missing when its file has gone. Packages dropped on the window travel by path, and an MBTiles
// file made by GDAL shows its image at its place.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import http from 'node:http';
import {
  startHost, tempHome, repoRoot, untilInPage, dragFilesOntoWindow, selectDownloadArea, addWaypointByClick, closeHostWindow,
} from './host-harness.js';
import { makeTilePng } from '../browser/loopback-servers.js';
import { makeDownloadPackage, runSqlite, lonToX, latToY } from '../browser/packages-fixture.js';
import { requirePrograms, builtHelper } from '../../setup-check.js';

const OFFLINE = { nominatim: '', osrm: '', tileHosts: { osm: '' } };
requirePrograms('xdotool', 'gdal_translate', 'sqlite3');
builtHelper('drag_source');

const until = (host, body, what) => untilInPage(host, body, what, 15000);

const started = (host) => until(host, 'return document.documentElement.dataset.startup === "done"', 'start-up');
const entries = (host) => host.exec(`return [...document.querySelectorAll('#package-layers-list .layer-entry')]
  .map((e) => [e.querySelector('.layer-text').textContent, e.querySelector('.custom-layer-kind').textContent])`);

// The colour at the middle of every package tile drawn, read back through a canvas.
const TILE_COLOURS = `
  const tiles = [...document.querySelectorAll('.leaflet-tile-pane img.leaflet-tile-loaded')]
    .filter((img) => img.src.startsWith('kestrune://app/__tiles/'));
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 256;
  const ctx = canvas.getContext('2d');
  return tiles.map((img) => { ctx.drawImage(img, 0, 0); return [...ctx.getImageData(128, 128, 1, 1).data.slice(0, 3)]; });`;

test('a package opened through the dialog is drawn with no network, kept across a restart, then missing', async (t) => {
  const home = tempHome();
  const maps = path.join(home, 'Карты');
  mkdirSync(maps, { recursive: true });
  const file = path.join(maps, 'Подмосковье_z10-12.sqlitedb');
  makeDownloadPackage(file, { form: 'locus', lo: 10, hi: 12, lat: 55.75, lon: 37.6, fill: [220, 40, 40] });

  let host = await startHost({ home, config: OFFLINE, dialogs: [file] });
  t.after(() => host.quit());
  await started(host);
  await until(host, 'return !!document.getElementById("onboarding-start")', 'the introduction');
  await host.exec('document.getElementById("onboarding-start").click()');
  await host.exec('document.getElementById("btn-map-layer").click()');
  await host.exec('document.getElementById("cl-open-package").click()');
  await until(host, 'return document.getElementById("current-layer-name").textContent === "📦 Подмосковье_z10-12"', 'the package as base layer');
  assert.deepEqual(await entries(host), [['Подмосковье_z10-12', 'RMaps z10–12']]);
  const colours = await until(host, `const c = (function () { ${TILE_COLOURS} })(); return c.length ? c : null;`, 'package tiles drawn');
  assert.ok(colours.every((c) => c.join() === '220,40,40'), JSON.stringify(colours));
  // The view was moved to the package: it shows a zoom the package holds, around Moscow.
  const view = await host.exec('const b = document.querySelector(".leaflet-tile-pane img.leaflet-tile-loaded").src; return b;');
  assert.match(view, /^kestrune:\/\/app\/__tiles\/[0-9a-f]{32}\/1[0-2]\/\d+\/\d+$/);
  await host.screenshot(path.join(repoRoot, 'build', 'screenshots', 'host-package.png'));

  await t.test('only ids the host handed out are served; a tile it lacks is empty', async () => {
    const id = view.split('/')[4];
    const status = (url) => host.execAsync('return (await fetch(arguments[0])).status', url);
    for (const [url, expected] of [
      [view, 200],
      [`kestrune://app/__tiles/${'0'.repeat(32)}/10/619/320`, 404],
      [`kestrune://app/__tiles/${id}/10/x/320`, 404],
      [`kestrune://app/__tiles/${id}/10/619`, 404],
      [`kestrune://app/__tiles/${id}/3/0/0`, 404],
      // Resolved to kestrune://app/etc/passwd before it reaches the host: no such asset.
      [`kestrune://app/__tiles/${id}/../../etc/passwd`, 'refused'],
    ]) {
      const r = await status(url);
      assert.equal(r.ok ? r.value : 'refused', expected, url);
    }
    const type = await host.execAsync("return (await (await fetch(arguments[0])).blob()).type", view);
    assert.equal(type.value, 'image/png');
  });

  await t.test('tiles.index gives the positions of a zoom in one call; a wrong id or zoom is refused', async () => {
    const id = view.split('/')[4];
    const index = (...args) => host.execAsync('return await __KESTRUNE__.tiles.index(...arguments)', ...args);
    const x = lonToX(37.6, 11); const y = latToY(55.75, 11);
    const r = await index(id, 11);
    assert.ok(r.ok, r.error);
    const pairs = [];
    for (let i = 0; i < r.value.xy.length; i += 2) pairs.push(`${r.value.xy[i]}/${r.value.xy[i + 1]}`);
    const expected = [];
    for (let dx = -1; dx <= 1; dx++) for (let dy = -1; dy <= 1; dy++) expected.push(`${x + dx}/${y + dy}`);
    assert.deepEqual(pairs.sort(), expected.sort());
    assert.equal(r.value.truncated, false);
    assert.deepEqual((await index(id, 14)).value, { z: 14, xy: [], truncated: false });
    for (const [args, message] of [[['0'.repeat(32), 11], /Пакет не открыт/], [[id, 25], /Неверный зум: 25/], [[id, 'x'], /Нет зума/]]) {
      const bad = await index(...args);
      assert.equal(bad.ok, false, JSON.stringify(args));
      assert.match(bad.error, message);
    }
  });

  await t.test('"Покрытие" draws the package\'s tiles on the coverage canvas', async () => {
    await host.exec('document.getElementById("btn-map-layer").click()');
    await host.exec('document.querySelector("#package-layers-list .package-coverage-toggle").click()');
    await until(host, `const c = document.querySelector('.package-coverage-canvas');
      if (!c || !c.width) return false;
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 3; i < d.length; i += 4) if (d[i] > 200) return true;
      return false;`, 'the outline on the coverage canvas');
    await host.exec('document.querySelector("#package-layers-list .package-coverage-toggle").click()');
    assert.equal(await host.exec('return document.querySelectorAll(".package-coverage-canvas").length'), 0);
    await host.exec('document.querySelector("#modal-layers .modal-close").click()');
  });

  await host.quit();
  host = await startHost({ home, config: OFFLINE });
  await started(host);
  await until(host, `return document.querySelector('#package-layers-list .custom-layer-kind')?.textContent === 'RMaps z10–12'`, 'the package opened again');
  await until(host, 'return document.getElementById("current-layer-name").textContent.includes("Подмосковье_z10-12")', 'the package still the base layer');

  await host.quit();
  rmSync(file);
  host = await startHost({ home, config: OFFLINE });
  await started(host);
  await until(host, `return document.querySelector('#package-layers-list .custom-layer-kind')?.textContent === 'нет файла'`, 'the package listed as missing');
  assert.deepEqual(await entries(host), [['Подмосковье_z10-12', 'нет файла']]);

  // Clicking the entry opens its file again: still gone, then broken, then back.
  const toast = () => host.exec('return document.getElementById("toast").textContent');
  const clickEntry = () => host.exec(`document.getElementById('btn-map-layer').click();
    document.querySelector('#package-layers-list .layer-entry').click()`);
  for (const [what, put, kind, said] of [
    ['still gone', () => {}, 'нет файла', `⚠ Файл пакета не найден: ${file}`],
    ['not a package', () => writeFileSync(file, 'не пакет'), 'ошибка', /^❌ .*Подмосковье_z10-12\.sqlitedb/],
    ['back again', () => {
      rmSync(file);
      makeDownloadPackage(file, { form: 'locus', lo: 10, hi: 12, lat: 55.75, lon: 37.6, fill: [220, 40, 40] });
    }, 'RMaps z10–12', 'Карта: Подмосковье_z10-12'],
  ]) {
    put();
    await host.exec('document.getElementById("toast").textContent = ""');
    await clickEntry();
    await until(host, 'return document.getElementById("toast").textContent !== ""', `the result shown: ${what}`);
    assert.deepEqual(await entries(host), [['Подмосковье_z10-12', kind]], what);
    if (typeof said === 'string') assert.equal(await toast(), said, what);
    else assert.match(await toast(), said, what);
  }
  await until(host, 'return document.getElementById("current-layer-name").textContent === "📦 Подмосковье_z10-12"', 'the package shown again');
});

// The colour the package tiles on the map give a point: the loaded tile of the highest zoom
// that holds it, read at the point's place inside the tile ([r, g, b, a], or null).
const COLOUR_AT = `
  const [lat, lon] = arguments;
  const tiles = [...document.querySelectorAll('.leaflet-tile-pane img.leaflet-tile-loaded')]
    .map((img) => ({ img, zxy: (img.src.match(/__tiles\\/[0-9a-f]+\\/(\\d+)\\/(\\d+)\\/(\\d+)$/) || []).slice(1).map(Number) }))
    .filter((t) => t.zxy.length === 3);
  const z = Math.max(...tiles.map((t) => t.zxy[0]));
  const n = 2 ** z;
  const px = ((lon + 180) / 360) * n;
  const r = (lat * Math.PI) / 180;
  const py = ((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * n;
  const tile = tiles.find((t) => t.zxy[0] === z && t.zxy[1] === Math.floor(px) && t.zxy[2] === Math.floor(py));
  if (!tile) return null;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 256;
  const ctx = canvas.getContext('2d');
  ctx.drawImage(tile.img, 0, 0);
  return [...ctx.getImageData(Math.floor((px % 1) * 256), Math.floor((py % 1) * 256), 1, 1).data];`;

test('dropped on the window, packages are read in place: a GDAL MBTiles shows its image at its place', async (t) => {
  const home = tempHome();
  const dir = path.join(home, 'Карты');
  mkdirSync(dir, { recursive: true });
  // A 256 × 256 blue image over 37.5–37.7° E, 55.7–55.8° N, tiled by GDAL.
  const image = path.join(dir, 'image.png');
  writeFileSync(image, makeTilePng({ fill: [30, 60, 220], frame: [30, 60, 220] }));
  const peer = path.join(dir, 'Снимок.mbtiles');
  execFileSync('gdal_translate', ['-q', '-of', 'MBTiles', '-a_srs', 'EPSG:4326', '-a_ullr', '37.5', '55.8', '37.7', '55.7', image, peer]);
  // A package larger than any file a drop reads into the page (SQLite reads only its pages).
  const big = path.join(dir, 'Большой.sqlitedb');
  makeDownloadPackage(big, { form: 'osmand', lo: 5, hi: 6, lat: 55.75, lon: 37.6, fill: [20, 160, 60] });
  truncateSync(big, 300 * 1024 * 1024);

  const host = await startHost({ home, config: OFFLINE });
  t.after(() => host.quit());
  await started(host);
  await until(host, 'return !!document.getElementById("onboarding-start")', 'the introduction');
  await host.exec('document.getElementById("onboarding-start").click()');
  await dragFilesOntoWindow(host, [big]);
  await until(host, 'return document.getElementById("current-layer-name").textContent === "📦 Большой"', 'the big package');
  await dragFilesOntoWindow(host, [peer]);
  await until(host, 'return document.getElementById("current-layer-name").textContent === "📦 Снимок"', 'the MBTiles package');
  assert.deepEqual(await entries(host), [['Большой', 'OsmAnd z5–6'], ['Снимок', 'MBTiles z11']]);
  await until(host, 'return document.querySelectorAll(".leaflet-tile-pane img.leaflet-tile-loaded[src*=__tiles]").length >= 4', 'the MBTiles tiles');
  for (const [lat, lon, blue] of [[55.75, 37.6, true], [55.79, 37.51, true], [55.71, 37.69, true], [55.81, 37.49, false], [55.69, 37.71, false]]) {
    const c = await host.exec(COLOUR_AT, lat, lon);
    if (blue) assert.deepEqual(c, [30, 60, 220, 255], `${lat}, ${lon}`);
    else assert.ok(!c || c[3] === 0, `${lat}, ${lon} is outside the image: ${c}`);
  }
  await host.screenshot(path.join(repoRoot, 'build', 'screenshots', 'host-package-mbtiles.png'));
});

// The round trip: the download of this program writes packages of both forms through the host
// from a loopback tile server whose every tile has its own colour; opened again, each tile the
// map draws has the colour the server gave for that place, also after a Yandex layer.
const colourOf = (z, x, y) => [(x * 37) % 256, (y * 53) % 256, z * 20];
const DRAWN = `
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 256;
  const ctx = canvas.getContext('2d');
  return [...document.querySelectorAll('.leaflet-tile-pane img.leaflet-tile-loaded')]
    .filter((img) => img.src.startsWith('kestrune://app/__tiles/'))
    .map((img) => { ctx.drawImage(img, 0, 0); return [img.src.split('/').slice(-3).map(Number), [...ctx.getImageData(128, 128, 1, 1).data.slice(0, 3)]]; });`;

test('round trip: packages the download wrote in both forms show every tile at its place', async (t) => {
  const server = http.createServer((req, res) => {
    const [z, x, y] = req.url.match(/(\d+)\/(\d+)\/(\d+)/).slice(1).map(Number);
    res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'image/png' });
    res.end(makeTilePng({ fill: colourOf(z, x, y), frame: colourOf(z, x, y) }));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => server.close());
  const home = tempHome();
  const files = { locus: path.join(home, 'Карта_RMaps.sqlitedb'), osmand: path.join(home, 'Карта_OsmAnd.sqlitedb') };
  const host = await startHost({
    home, config: { ...OFFLINE, tileHosts: { osm: '', openTopoMap: `http://127.0.0.1:${server.address().port}` } },
    dialogs: [files.locus, files.osmand, files.locus, files.osmand],
  });
  t.after(() => host.quit());
  await started(host);
  await host.exec('document.getElementById("onboarding-start")?.click()');
  for (const format of ['locus', 'osmand']) {
    assert.equal(await selectDownloadArea(host, { half: [150, 100], format }), true);
    await host.exec('document.getElementById("dl-start").click()');
    await until(host, `return document.getElementById("toast").textContent.startsWith("✅ Сохранено: ${path.basename(files[format])}")`, `the ${format} package saved`);
    await host.exec('document.querySelector("#modal-download-settings .modal-close")?.click()');
  }
  for (const [format, label] of [['locus', 'RMaps z9–10'], ['osmand', 'OsmAnd z9–10']]) {
    // A Yandex layer first: the package brings the map back to Web Mercator.
    await host.exec('document.getElementById("btn-map-layer").click()');
    await host.exec('document.querySelector(\'#catalog-base-layers .layer-entry[data-layer-name="Яндекс Схема"]\').click()');
    await host.exec('document.getElementById("btn-map-layer").click()');
    await host.exec('document.getElementById("cl-open-package").click()');
    const name = path.basename(files[format], '.sqlitedb');
    await until(host, `return document.getElementById("current-layer-name").textContent === "📦 ${name}"`, `the ${format} package shown`);
    await until(host, `return (function () { ${DRAWN} })().length >= 2`, `the ${format} tiles drawn`);
    const drawn = await host.exec(DRAWN);
    for (const [[z, x, y], colour] of drawn) assert.deepEqual(colour, colourOf(z, x, y), `${format} ${z}/${x}/${y}`);
    assert.ok((await entries(host)).some(([n, kind]) => n === name && kind === label), JSON.stringify(await entries(host)));
  }
});

test('hostile files: not SQLite and truncated are refused naming the file; tiles that are not images are empty', async (t) => {
  const home = tempHome();
  const text = path.join(home, 'заметки.sqlitedb');
  writeFileSync(text, 'это не база '.repeat(300));
  const whole = path.join(home, 'целый.sqlitedb');
  makeDownloadPackage(whole, { form: 'locus', lo: 10, hi: 13, lat: 55.75, lon: 37.6, radius: 2 });
  const cut = path.join(home, 'обрезанный.sqlitedb');
  writeFileSync(cut, readFileSync(whole).subarray(0, 40000));
  // Tiles that are HTML pages, under an info row with a huge zoom.
  const html = path.join(home, 'страницы.sqlitedb');
  makeDownloadPackage(html, { form: 'osmand', lo: 10, hi: 11, lat: 55.75, lon: 37.6, image: () => Buffer.from('<html>503</html>') });
  runSqlite(html, 'UPDATE info SET minzoom = -2000000000, maxzoom = 2000000000;');

  const host = await startHost({ home, config: OFFLINE, dialogs: [text, cut, html] });
  t.after(() => host.quit());
  await started(host);
  await host.exec('document.getElementById("onboarding-start")?.click()');
  const open = () => host.exec('document.getElementById("btn-map-layer").click(); document.getElementById("cl-open-package").click()');
  for (const toast of ['❌ Не пакет тайлов (не база SQLite): заметки.sqlitedb', '❌ Пакет тайлов повреждён: обрезанный.sqlitedb']) {
    await open();
    await until(host, `return document.getElementById("toast").textContent === ${JSON.stringify(toast)}`, toast);
    await host.exec('document.getElementById("btn-map-layer").click()');
  }
  assert.deepEqual(await entries(host), [], 'nothing listed');
  await open();
  await until(host, 'return document.getElementById("current-layer-name").textContent === "📦 страницы"', 'the package of HTML tiles');
  assert.deepEqual(await entries(host), [['страницы', 'OsmAnd z10–11']]);
  // Its tiles are asked for and answered as empty places; the page goes on.
  const settled = 'const t = [...document.querySelectorAll(".leaflet-tile-pane img[src*=__tiles]")]; '
    + 'return t.length > 0 && t.every((img) => img.complete) && t.map((img) => [img.naturalWidth, img.classList.contains("leaflet-tile-loaded")]);';
  const widths = await until(host, settled, 'the tiles answered');
  assert.ok(widths.every(([w, loaded]) => w === 0 && !loaded), `empty places: ${JSON.stringify(widths)}`);
  assert.equal(await host.exec('return document.documentElement.dataset.startup'), 'done');

  // ✕ takes it off the list, out of the host's registry and out of the remembered paths;
  // the map, which showed it, goes back to the start layer.
  await host.exec('document.querySelector("#package-layers-list .custom-layer-delete").click()');
  assert.deepEqual(await entries(host), []);
  assert.equal(await host.exec('return document.getElementById("current-layer-name").textContent'), '🗺 OpenStreetMap');
  assert.equal(await host.exec('return document.querySelectorAll(".leaflet-tile-pane img[src*=__tiles]").length'), 0);
  const listed = await host.execAsync('return await __KESTRUNE__.tiles.list()');
  assert.deepEqual(listed.value, []);
  assert.equal(await host.exec('return localStorage.getItem("kestrune-tile-packages")'), '[]');
});

// Four packages of 8 KB whose `tiles` is a view over an endless recursion: reading any of them
// would take a worker for ever. They are refused, naming the file, while the file work and the
// saving of the state, asked for meanwhile, answer.
test('four packages that compute tiles without end are refused; file work and the state save go on', async (t) => {
  const home = tempHome();
  const files = [1, 2, 3, 4].map((n) => path.join(home, `бесконечный${n}.sqlitedb`));
  for (const file of files) {
    runSqlite(file, 'CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER);\n'
      + 'CREATE VIEW tiles AS WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n) '
      + 'SELECT i % 1024 AS x, 0 AS y, 7 AS z, 0 AS s, NULL AS image FROM n;\n');
  }
  const host = await startHost({ home, config: OFFLINE });
  t.after(() => host.quit());
  await started(host);
  await host.exec('document.getElementById("onboarding-start")?.click()');
  await host.exec(`window.loads = arguments[0].map((p) => __KESTRUNE__.tiles.load(p)
    .then(() => 'opened', (e) => String(e && e.message || e)));`, files);
  const exists = await host.execAsync('return await __KESTRUNE__.fs.exists(arguments[0])', home);
  assert.deepEqual(exists, { ok: true, value: true });
  const loads = await host.execAsync('return await Promise.all(window.loads)');
  assert.deepEqual(loads.value, files.map((f) => `Не пакет тайлов (представление вместо таблицы тайлов): ${path.basename(f)}`));

  await addWaypointByClick(host);
  assert.equal(await closeHostWindow(), true, 'the window closed');
  const state = JSON.parse(readFileSync(path.join(home, 'Documents', 'Kestrune', 'session.json'), 'utf8'));
  assert.deepEqual(state.waypoints.map((w) => w.name), ['wp1']);
});
