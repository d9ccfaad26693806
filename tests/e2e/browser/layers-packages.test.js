// Offline tile packages in a real Chromium (browser mode: sql.js in memory): packages in the
// offline download's layout, both zoom forms, opened through "📂 Открыть пакет" or dropped on
// the map, draw each tile at its place, also after a Yandex layer switched the projection;
// files that are not packages and files above the limit are refused naming the file, and
// nothing is remembered across a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { useBrowser, SCREENSHOT_DIR } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startLayersProbe, selectLayer, mapView, until } from './layers-probe.js';
import { dropFiles } from './files-probe.js';
import { makeTilePng } from './loopback-servers.js';
import { makeDownloadPackage, lonToX, latToY } from './packages-fixture.js';

const browser = useBrowser();
const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-packages-'));
test.after(() => rmSync(dir, { recursive: true, force: true }));

const LAT = 55.75; const LON = 37.6;
// Every tile its own colour, from its place in the 3 × 3 block and its zoom.
const colourOf = (z, x, y) => [40 + 80 * (x - lonToX(LON, z) + 1), 40 + 80 * (y - latToY(LAT, z) + 1), 20 * (z - 8)];
const image = (z, x, y) => makeTilePng({ fill: colourOf(z, x, y), frame: colourOf(z, x, y) });

// The package tiles on the map: slot (z, x, y), the colour drawn there, and how far the image
// lies from where the map puts that tile's north-west corner.
const drawnTiles = (page) => page.evaluate(() => {
  const { store } = window.__layers;
  const layer = store.currentBaseLayer;
  const map = store.map;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 256;
  const ctx = canvas.getContext('2d');
  const box = map.getContainer().getBoundingClientRect();
  return Object.values(layer._tiles).filter((t) => t.loaded && t.el.complete && t.el.naturalWidth).map(({ el, coords }) => {
    ctx.drawImage(el, 0, 0);
    const corner = map.unproject([coords.x * 256, coords.y * 256], coords.z);
    const at = map.latLngToContainerPoint(corner);
    const r = el.getBoundingClientRect();
    return { ...coords, colour: [...ctx.getImageData(128, 128, 1, 1).data.slice(0, 3)], off: Math.abs(r.left - box.left - at.x) + Math.abs(r.top - box.top - at.y) };
  });
});

function assertTilesAtTheirPlaces(tiles) {
  assert.ok(tiles.length > 0, 'package tiles drawn');
  for (const t of tiles) {
    assert.deepEqual(t.colour, colourOf(t.z, t.x, t.y), `tile ${t.z}/${t.x}/${t.y}`);
    assert.ok(t.off < 1.5, `tile ${t.z}/${t.x}/${t.y} is ${t.off} px off its place`);
  }
}

const entries = (page) => page.evaluate(() => [...document.querySelectorAll('#package-layers-list .layer-entry')]
  .map((e) => [e.querySelector('.layer-text').textContent, e.querySelector('.custom-layer-kind').textContent]));

async function chooseFile(page, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#cl-open-package')]);
  assert.equal(await chooser.element().evaluate((e) => e.accept), '.sqlitedb,.mbtiles');
  await chooser.setFiles(file);
}

test('packages of both forms open, draw each tile at its place, and are not remembered', async (t) => {
  const locus = path.join(dir, 'Москва_z10-12.sqlitedb');
  const osmand = path.join(dir, 'Москва_osmand.sqlitedb');
  makeDownloadPackage(locus, { form: 'locus', lo: 10, hi: 12, lat: LAT, lon: LON, image });
  makeDownloadPackage(osmand, { form: 'osmand', lo: 9, hi: 11, lat: LAT, lon: LON, image });
  const app = await startLayersProbe(browser, t);
  const { page } = app;
  await recordToasts(page);

  await selectLayer(page, 'Яндекс Схема');
  assert.equal((await mapView(page)).crs, 'EPSG3395');
  await page.keyboard.press('l');
  await chooseFile(page, locus);
  await until(async () => (await mapView(page)).toolbar === '📦 Москва_z10-12 ▾', 'the package as the base layer');
  const view = await mapView(page);
  assert.equal(view.crs, 'EPSG3857', 'back to Web Mercator after the Yandex layer');
  assert.equal(view.windowOpen, false);
  assert.ok(view.zoom >= 10 && Math.abs(view.center.lat - LAT) < 1 && Math.abs(view.center.lng - LON) < 1, JSON.stringify(view));
  await until(async () => (await drawnTiles(page)).length >= 9, 'the package tiles');
  assertTilesAtTheirPlaces(await drawnTiles(page));
  await page.waitForTimeout(400); // the tiles' fade-in
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, 'layers-package-locus.png') });

  // Above the package's highest zoom its highest tiles are enlarged.
  await page.evaluate(() => window.__layers.store.map.setZoom(14, { animate: false }));
  await until(async () => (await drawnTiles(page)).length > 0, 'enlarged tiles');
  const enlarged = await drawnTiles(page);
  assert.ok(enlarged.every((tile) => tile.z === 12), JSON.stringify(enlarged.map((x) => x.z)));

  await t.test('dropped on the map, the other form opens too and the list holds both', async () => {
    await dropFiles(page, [{ name: path.basename(osmand), bytes: [...readFileSync(osmand)] }]);
    await until(async () => (await mapView(page)).toolbar === '📦 Москва_osmand ▾', 'the dropped package');
    await page.evaluate(() => window.__layers.store.map.setView([55.75, 37.6], 10, { animate: false }));
    await until(async () => (await drawnTiles(page)).length >= 4, 'the osmand tiles');
    assertTilesAtTheirPlaces(await drawnTiles(page));
    assert.deepEqual(await entries(page), [['Москва_z10-12', 'RMaps z10–12'], ['Москва_osmand', 'OsmAnd z9–11']]);
  });

  await t.test('the offline-maps window lists the packages, shows one on a click, and its drop zone opens the chooser', async () => {
    await page.click('#btn-offline');
    const myMaps = () => page.$$eval('#offline-tab-maps .offline-map-entry', (es) => es.map((e) => [...e.children].map((c) => c.textContent)));
    assert.deepEqual(await myMaps(), [['📦 Москва_z10-12', 'RMaps z10–12'], ['📦 Москва_osmand', 'OsmAnd z9–11']]);
    await page.waitForFunction(() => document.querySelector('#modal-offline .modal').getAnimations().length === 0);
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, 'offline-my-maps.png') });
    await page.click('#offline-tab-maps .offline-map-entry >> nth=0');
    await until(async () => (await mapView(page)).toolbar === '📦 Москва_z10-12 ▾', 'the package chosen in "Мои карты"');
    assert.equal(await page.isVisible('#modal-offline'), false);

    await page.click('#btn-offline');
    await page.click('#modal-offline .tab-btn[data-tab="offline-tab-load"]');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#offline-drop-zone')]);
    assert.equal(await chooser.element().evaluate((e) => e.accept), '.sqlitedb,.mbtiles');
    await chooser.setFiles(osmand);
    await until(async () => (await entries(page)).length === 3, 'the package opened from the drop zone');
    assert.equal((await mapView(page)).toolbar, '📦 Москва_osmand ▾');
    await page.keyboard.press('Escape');
  });

  await t.test('files that are not packages, and one above the limit, are refused naming the file', async () => {
    const text = path.join(dir, 'заметки.sqlitedb');
    writeFileSync(text, 'это не база '.repeat(200));
    await page.keyboard.press('l');
    await chooseFile(page, text);
    await until(async () => (await toastsShown(page)).at(-1) === '❌ Не пакет тайлов (не база SQLite): заметки.sqlitedb', 'the refusal');
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(201 * 1024 * 1024)], 'большой.mbtiles'));
      const map = document.getElementById('map');
      map.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
    });
    await until(async () => (await toastsShown(page)).at(-1)?.startsWith('❌ Пакет больше 200 МБ: большой.mbtiles.'), 'the size refusal');
    assert.equal((await entries(page)).length, 3, 'nothing was added');
  });

  await t.test('a reload forgets packages opened in the browser', async () => {
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
    assert.deepEqual(await entries(page), []);
    assert.equal(await page.evaluate(() => localStorage.getItem('kestrune-tile-packages')), null);
  });
  assert.deepEqual(app.errors, []);
});
