// "Покрытие" of an open package in a real Chromium: switched on in the package list, the one
// coverage canvas outlines the union of the package's tiles at the package zoom nearest to the
// map's: the pixels on the outer edge of a known tile are the outline's colour, inside the tiles
// the light fill (also on the edge between two held tiles), outside them nothing; switched off,
// the canvas leaves the map. The download window counts what open packages hold of its area and
// shades it inside the selection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { useBrowser } from './harness.js';
import { startLayersProbe, selectLayer, mapView, until } from './layers-probe.js';
import { makeDownloadPackage, lonToX, latToY } from './packages-fixture.js';
import { mapPointer } from './probe-page.js';

const browser = useBrowser();
const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-coverage-'));
test.after(() => rmSync(dir, { recursive: true, force: true }));

const LAT = 55.75; const LON = 37.6;
const OUTLINE = [255, 120, 0];

// The canvas pixel (RGBA) at a point given in world pixels of map zoom `zoom`, with the view
// centred there (so that every point of a large tile is on the screen).
const pixelAt = (page, zoom, worldX, worldY) => page.evaluate(([z, wx, wy]) => {
  const map = window.__layers.store.map;
  map.setView(map.unproject([wx, wy], z), z, { animate: false });
  const canvas = window.__layers.coverage.coverageCanvas();
  if (!canvas || canvas.style.visibility === 'hidden') return null;
  const corner = map.getPixelBounds().min;
  const ratio = canvas.width / canvas.clientWidth;
  const x = Math.floor((Math.round(wx - corner.x) + 0.5) * ratio);
  const y = Math.floor((Math.round(wy - corner.y) + 0.5) * ratio);
  return [...canvas.getContext('2d').getImageData(x, y, 1, 1).data];
}, [zoom, worldX, worldY]);

// The outline is 90 % opaque; the rasteriser may smooth a hairline a little, never to the fill's 14 %.
// A fresh page with the package opened through "📂 Открыть пакет" as its base layer.
async function startWithPackage(t, file, name) {
  const app = await startLayersProbe(browser, t);
  await app.page.keyboard.press('l');
  const [chooser] = await Promise.all([app.page.waitForEvent('filechooser'), app.page.click('#cl-open-package')]);
  await chooser.setFiles(file);
  await until(async () => (await mapView(app.page)).toolbar === `📦 ${name} ▾`, 'the package as the base layer');
  return app;
}

const isOutline = (p) => p && p[3] > 150 && p.slice(0, 3).every((c, i) => Math.abs(c - OUTLINE[i]) <= 2);
const isFill = (p) => p && p[3] > 20 && p[3] < 60 && p.slice(0, 3).every((c, i) => Math.abs(c - OUTLINE[i]) <= 8);

test('the coverage canvas outlines the tiles of the package zoom nearest to the map', async (t) => {
  const file = path.join(dir, 'Москва_z10-12.sqlitedb');
  makeDownloadPackage(file, { form: 'locus', lo: 10, hi: 12, lat: LAT, lon: LON, radius: 1 });
  const app = await startWithPackage(t, file, 'Москва_z10-12');
  const { page } = app;

  await page.keyboard.press('l');
  const entry = page.locator('#package-layers-list .layer-entry').first();
  await entry.hover();
  const toggle = entry.locator('.package-coverage-toggle');
  assert.equal(await toggle.getAttribute('aria-pressed'), 'false');
  await toggle.click();
  assert.equal(await page.locator('#package-layers-list .package-coverage-toggle').getAttribute('aria-pressed'), 'true');
  await page.keyboard.press('Escape');

  // Map zoom, the package zoom drawn there, and its size on screen. The package's 3 × 3 block
  // at zoom z starts at column cx − 1 and row cy − 1.
  const cases = [
    { mapZoom: 11, z: 11 },
    { mapZoom: 14, z: 12 }, // above the package: its highest zoom, enlarged
    { mapZoom: 8, z: 10 }, // below it: its lowest
  ];
  for (const { mapZoom, z } of cases) {
    await t.test(`map zoom ${mapZoom} shows the tiles of zoom ${z}`, async () => {
      const cx = lonToX(LON, z); const cy = latToY(LAT, z);
      const tile = 256 * 2 ** (mapZoom - z);
      const at = (x, y) => pixelAt(page, mapZoom, x, y);
      const west = (cx - 1) * tile; const north = (cy - 1) * tile;
      const midRow = north + tile * 1.5; // the middle row of tiles, halfway down
      await until(async () => isOutline(await at(west, midRow)), `the west outline of tile ${z}/${cx - 1}/${cy}`);
      assert.ok(isOutline(await at(west + tile * 1.5, north)), 'the north outline');
      assert.ok(isOutline(await at(west + 3 * tile, midRow)), 'the east outline');
      assert.ok(isOutline(await at(west + tile * 1.5, north + 3 * tile)), 'the south outline');
      assert.ok(isFill(await at(west + tile / 2, midRow)), 'the fill inside a tile');
      const between = await at(west + tile, midRow);
      assert.ok(isFill(between), `no outline between two held tiles: ${between}`);
      assert.deepEqual(await at(west - 6, midRow), [0, 0, 0, 0], 'nothing outside the package');
      assert.deepEqual(await at(west + 3 * tile + 6, midRow), [0, 0, 0, 0], 'nothing east of it');
    });
  }

  await t.test('on a Yandex layer (ellipsoidal Mercator) the outline stays on the tiles\' places', async () => {
    await selectLayer(page, 'Яндекс Схема');
    await until(async () => (await mapView(page)).crs === 'EPSG3395', 'the Yandex projection');
    const z = 11; const cx = lonToX(LON, z); const cy = latToY(LAT, z);
    const world = (lat, lon) => page.evaluate(([la, lo, zoom]) => {
      const p = window.__layers.store.map.project([la, lo], zoom);
      return [p.x, p.y];
    }, [lat, lon, z]);
    const at = async (lat, lon) => pixelAt(page, z, ...(await world(lat, lon)));
    await until(async () => isOutline(await at(tileLat(cy + 0.5, z), tileLon(cx - 1, z))), 'the west outline');
    assert.ok(isOutline(await at(tileLat(cy - 1, z), tileLon(cx + 0.5, z))), 'the north outline');
    assert.ok(isOutline(await at(tileLat(cy + 2, z), tileLon(cx + 0.5, z))), 'the south outline');
    assert.ok(isFill(await at(tileLat(cy + 0.5, z), tileLon(cx - 0.5, z))), 'the fill');
    const [wx, wy] = await world(tileLat(cy - 1, z), tileLon(cx + 0.5, z));
    assert.deepEqual(await pixelAt(page, z, wx, wy - 6), [0, 0, 0, 0], 'nothing north of it');
  });

  await t.test('switched off, the coverage canvas leaves the map', async () => {
    await page.keyboard.press('l');
    await entry.hover();
    await entry.locator('.package-coverage-toggle').click();
    assert.equal(await page.evaluate(() => window.__layers.coverage.coverageCanvas()), null);
    assert.equal(await page.locator('.package-coverage-canvas').count(), 0);
    assert.equal(await page.locator('#package-layers-list .package-coverage-toggle').getAttribute('aria-pressed'), 'false');
  });
  assert.deepEqual(app.errors, []);
});

const { pagePoint } = mapPointer('__layers');
const tileLon = (x, z) => (x / 2 ** z) * 360 - 180;
const tileLat = (y, z) => (180 / Math.PI) * Math.atan(Math.sinh(Math.PI - (2 * Math.PI * y) / 2 ** z));

// The canvas pixel at a point of the map as it is (no move).
const pixelAtLatLng = (page, lat, lng) => page.evaluate(([la, ln]) => {
  const canvas = window.__layers.coverage.coverageCanvas();
  if (!canvas) return null;
  const p = window.__layers.store.map.latLngToContainerPoint([la, ln]);
  const ratio = canvas.width / canvas.clientWidth;
  return [...canvas.getContext('2d').getImageData(Math.floor(p.x * ratio), Math.floor(p.y * ratio), 1, 1).data];
}, [lat, lng]);

test('the download window says how much of its area the open packages hold, and shades it inside the selection', async (t) => {
  const file = path.join(dir, 'Москва_area.sqlitedb');
  makeDownloadPackage(file, { form: 'locus', lo: 10, hi: 12, lat: LAT, lon: LON, radius: 1 });
  const app = await startWithPackage(t, file, 'Москва_area');
  const { page } = app;

  // The area: the package's middle tile of zoom 11 and one more tile to its east, a little inside.
  const cx = lonToX(LON, 11); const cy = latToY(LAT, 11);
  const w = tileLon(cx, 11); const e = tileLon(cx + 2, 11); const n = tileLat(cy, 11); const s = tileLat(cy + 1, 11);
  const inset = (e - w) / 50; const insetLat = (n - s) / 50;
  const area = { south: s + insetLat, west: w + inset, north: n - insetLat, east: e - inset };
  await page.evaluate(([a]) => window.__layers.store.map.fitBounds([[a.south, a.west], [a.north, a.east]], { animate: false, padding: [60, 60] }), [area]);
  await page.keyboard.press('d');
  const a = await pagePoint(page, area.south, area.west);
  const b = await pagePoint(page, area.north, area.east);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
  await page.waitForSelector('#modal-download-settings.open');
  await page.selectOption('#dl-zoom-min', '9');
  await page.selectOption('#dl-zoom-max', '12');

  // Expected: per zoom, the area's positions and those of them in the package's 3 × 3 block.
  let total = 0; let held = 0;
  for (let z = 9; z <= 12; z++) {
    const x0 = lonToX(area.west, z); const x1 = lonToX(area.east, z);
    const y0 = latToY(area.north, z); const y1 = latToY(area.south, z);
    total += (x1 - x0 + 1) * (y1 - y0 + 1);
    if (z < 10) continue;
    const px = lonToX(LON, z); const py = latToY(LAT, z);
    for (let x = x0; x <= x1; x++) for (let y = y0; y <= y1; y++) if (Math.abs(x - px) <= 1 && Math.abs(y - py) <= 1) held++;
  }
  assert.ok(held > 0 && held < total, `${held} of ${total}`);
  const text = () => page.textContent('#dl-est-covered');
  await until(async () => (await text()) === `Уже есть в пакетах: ${held} из ${total} плиток`, `"${held} из ${total}"`);

  // Shaded inside the selection where the package holds tiles; nothing outside the selection.
  const inside = await pixelAtLatLng(page, (n + s) / 2, tileLon(cx + 0.5, 11));
  assert.ok(isFill(inside), `inside the selection: ${inside}`);
  const outside = await pixelAtLatLng(page, (n + s) / 2, tileLon(cx - 0.5, 11)); // held, but west of the selection
  assert.deepEqual(outside, [0, 0, 0, 0]);

  await page.click('#dl-cancel');
  assert.equal(await page.evaluate(() => window.__layers.coverage.coverageCanvas()), null, 'the shading goes with the selection');
  assert.deepEqual(app.errors, []);
});
