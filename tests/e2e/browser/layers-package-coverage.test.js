// "Покрытие" of an open package in a real Chromium: switched on in the package list, the one
// coverage canvas outlines the union of the package's tiles at the package zoom nearest to the
// map's: the pixels on the outer edge of a known tile are the outline's colour, inside the tiles
// the light fill (also on the edge between two held tiles), outside them nothing; switched off,
// the canvas leaves the map.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { useBrowser } from './harness.js';
import { startLayersProbe, mapView, until } from './layers-probe.js';
import { makeDownloadPackage, lonToX, latToY } from './packages-fixture.js';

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
const isOutline = (p) => p && p[3] > 150 && p.slice(0, 3).every((c, i) => Math.abs(c - OUTLINE[i]) <= 2);
const isFill = (p) => p && p[3] > 20 && p[3] < 60 && p.slice(0, 3).every((c, i) => Math.abs(c - OUTLINE[i]) <= 8);

test('the coverage canvas outlines the tiles of the package zoom nearest to the map', async (t) => {
  const file = path.join(dir, 'Москва_z10-12.sqlitedb');
  makeDownloadPackage(file, { form: 'locus', lo: 10, hi: 12, lat: LAT, lon: LON, radius: 1 });
  const app = await startLayersProbe(browser, t);
  const { page } = app;
  await page.keyboard.press('l');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#cl-open-package')]);
  await chooser.setFiles(file);
  await until(async () => (await mapView(page)).toolbar === '📦 Москва_z10-12 ▾', 'the package as the base layer');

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
