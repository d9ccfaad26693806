// Overlays in a real Chromium: the built-in rows of the layer window, the tiles a ticked
// overlay requests from the loopback server, its pane and opacity, the slider, a layer
// without a host, and the rule that overlays exist only over EPSG:3857.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startLayersProbe, selectLayer, until, overlayState, tick, slide } from './layers-probe.js';

const browser = useBrowser();

const BUILT_IN = [
  ['OSM GPS треки', '70%'], ['Hiking тропы', '70%'], ['MTB тропы', '70%'], ['ESRI транспорт', '100%'],
  ['Wikimapia', '80%'], ['Windy рельеф', '50%'], ['Горнолыжные трассы', '90%'], ['Лыжные трассы', '90%'],
  ['Bing дороги', '70%'],
];

test('built-in overlays: rows, tiles from their host above the base layer, slider, no host, Web Mercator only', async (t) => {
  const app = await startLayersProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await page.keyboard.press('l');
  let s = await overlayState(page);
  assert.deepEqual(s.rows.map((r) => [r.label, r.percent]), BUILT_IN);
  assert.ok(s.rows.every((r) => !r.ticked && r.slider === r.percent.replace('%', '')));
  assert.equal(s.paneZ, '350');
  assert.equal(await page.textContent('#layers-overlay-section'), `Оверлейные слоиПолзунок = прозрачность${BUILT_IN.map(([l, p]) => l + p).join('')}`);

  await slide(page, 'OSM GPS треки', 40);
  await tick(page, 'OSM GPS треки');
  await tick(page, 'Hiking тропы');
  s = await overlayState(page);
  assert.deepEqual(s.onMap, [['OSM GPS треки', 0.4], ['Hiking тропы', 0.7]], 'the later one above');
  assert.equal(s.rows[0].percent, '40%');
  const traces = await until(() => app.tileServer.requests.filter((r) => /^[abc]\.gps-tile\.openstreetmap\.org$/.test(r.host)), 'GPS trace tiles');
  assert.ok(traces.every((r) => /^\/lines\/\d+\/\d+\/\d+\.png$/.test(r.path)), traces[0].path);
  await until(() => app.tileServer.requests.some((r) => r.host === 'tile.waymarkedtrails.org' && r.path.startsWith('/hiking/')), 'trail tiles');
  await slide(page, 'Hiking тропы', 25);
  assert.deepEqual((await overlayState(page)).onMap, [['OSM GPS треки', 0.4], ['Hiking тропы', 0.25]]);
  await tick(page, 'Hiking тропы');
  assert.deepEqual((await overlayState(page)).onMap, [['OSM GPS треки', 0.4]]);

  // Wikimapia: the maker's tile server is not configured by default.
  const before = app.tileServer.requests.length;
  await tick(page, 'Wikimapia');
  assert.deepEqual((await toastsShown(page)).at(-1), '⚠ Оверлей: Wikimapia — сервер тайлов не настроен');
  await page.waitForTimeout(500);
  assert.ok(!app.tileServer.requests.slice(before).some((r) => r.path.includes('wikimapia')));
  await tick(page, 'Wikimapia');

  // Yandex (EPSG:3395) switches overlays off, and refuses them.
  await selectLayer(page, 'Яндекс Схема');
  s = await overlayState(page);
  assert.deepEqual(s.onMap, []);
  assert.ok(s.rows.every((r) => !r.ticked));
  await page.keyboard.press('l');
  await tick(page, 'MTB тропы');
  assert.equal((await toastsShown(page)).at(-1), '⚠ Оверлеи работают только с OSM/Google/Bing картами');
  s = await overlayState(page);
  assert.deepEqual([s.onMap, s.rows.some((r) => r.ticked)], [[], false]);
  await selectLayer(page, 'Спутник Google');
  await page.keyboard.press('l');
  await tick(page, 'Bing дороги');
  await until(() => app.tileServer.requests.some((r) => r.host === 'ecn.t0.tiles.virtualearth.net' && /^\/tiles\/r[0-3]+$/.test(r.path)), 'Bing road tiles');
  assert.deepEqual(app.externalRequests, []);
  assert.deepEqual(app.errors, []);
});
