// The offline-maps window, the area selection and the download-settings window in
// Chromium: the button and D, Escape, a click without movement, one-axis areas, every
// field of the settings window and the estimate it shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startOfflineProbe, selectArea, dragOnMap, settingsState, pagePoint } from './offline-probe.js';
import { NO_TILES } from './probe-page.js';

const browser = useBrowser();
const AREA = { south: 55.6, west: 37.4, north: 55.9, east: 37.8 };
// The base layers the layer window lists (no hidden ones here): the download offers the same.
const layerWindowNames = (page) => page.$$eval('#catalog-base-layers .layer-entry', (es) => es.map((e) => e.dataset.layerName));
const START_OVERLAYS = ['OSM GPS треки', 'Hiking тропы', 'MTB тропы', 'ESRI транспорт', 'Bing дороги',
  'Windy рельеф', 'Горнолыжные трассы', 'Лыжные трассы'];
// The estimate of an area as the core computes it (checked in tests/page).
const positions = (page, bounds, zMin, zMax) => page.evaluate(([b, a, c]) => {
  let total = 0;
  for (let z = a; z <= c; z++) {
    const n = 2 ** z;
    const col = (lng) => Math.floor(((lng + 180) / 360) * n);
    const row = (lat) => { const r = (lat * Math.PI) / 180; return Math.floor(((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * n); };
    total += (col(b.east) - col(b.west) + 1) * (row(b.south) - row(b.north) + 1);
  }
  return total;
}, [bounds, zMin, zMax]);
const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '\u00a0');

test('offline-maps window: three tabs and "⬇ Выделить область"', async (t) => {
  const app = await startOfflineProbe(browser, t, NO_TILES);
  const { page } = app;
  await recordToasts(page);
  await page.click('#btn-offline');
  assert.equal(await page.isVisible('#modal-offline'), true);
  const tabs = await page.$$eval('#modal-offline .tab-btn', (bs) => bs.map((b) => [b.textContent, b.classList.contains('active')]));
  assert.deepEqual(tabs, [['Мои карты', true], ['Скачать', false], ['Загрузить файл', false]]);
  assert.match(await page.textContent('#offline-tab-maps'), /Офлайн карты не загружены/);
  await page.click('#modal-offline .tab-btn[data-tab="offline-tab-load"]');
  assert.match(await page.textContent('#offline-tab-load'), /\.sqlitedb · \.mbtiles · \.rmap.*Поддерживаемые форматы:.*RMaps \/ Locus Maps.*стандарт MBTiles.*OziExplorer растровые карты/s);
  await page.click('#modal-offline .tab-btn[data-tab="offline-tab-download"]');
  assert.match(await page.textContent('#offline-tab-download'), /Для скачивания тайлов используйте кнопку «⬇ Скачать» на панели инструментов/);
  await page.click('#offline-select-area');
  const s = await settingsState(page);
  assert.equal(await page.evaluate(() => document.getElementById('modal-offline').classList.contains('open')), false);
  assert.deepEqual([s.selecting, s.cursor, s.dragging], [true, 'crosshair', false]);
  assert.deepEqual(await toastsShown(page), ['Выделите область: зажмите ЛКМ и протяните. Escape — отмена.']);
  assert.deepEqual(app.externalRequests, []);
});

test('selection: Escape and a click without movement end with no area; a one-axis drag is an area', async (t) => {
  const app = await startOfflineProbe(browser, t, NO_TILES);
  const { page } = app;
  await page.evaluate(() => window.__offline.store.map.setView([55.75, 37.6], 10, { animate: false }));

  // Escape while dragging: no rectangle, no stored area, panning back.
  await page.keyboard.press('d');
  const a = await pagePoint(page, 55.7, 37.5);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(a.x + 80, a.y + 60, { steps: 3 });
  assert.equal((await settingsState(page)).rect, true);
  await page.keyboard.press('Escape');
  await page.mouse.up();
  let s = await settingsState(page);
  assert.deepEqual([s.open, s.rect, s.bounds, s.selecting, s.cursor, s.dragging], [false, false, null, false, '', true]);

  // A click without movement: dropped silently.
  await page.keyboard.press('d');
  await page.mouse.click(a.x, a.y);
  s = await settingsState(page);
  assert.deepEqual([s.open, s.rect, s.bounds, s.selecting], [false, false, null, false]);

  // D while selecting changes nothing; a horizontal drag gives one row of tiles per zoom.
  await page.keyboard.press('d');
  await page.keyboard.press('d');
  const b = await pagePoint(page, 55.7, 37.7);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, a.y, { steps: 4 });
  await page.mouse.up();
  s = await settingsState(page);
  assert.equal(s.open, true);
  assert.equal(s.rect, true);
  assert.equal(s.bounds.south, s.bounds.north);
  assert.ok(s.bounds.east > s.bounds.west);
  const want = await positions(page, s.bounds, 9, 13);
  assert.equal(s.tiles, `${grouped(want)} тайлов`);

  // Escape from the frame closes the window but keeps the rectangle and the area.
  await page.keyboard.press('Escape');
  s = await settingsState(page);
  assert.deepEqual([s.open, s.rect, !!s.bounds], [false, true, true]);
  // A new selection cancelled by Escape leaves the stored area as it was.
  const before = s.bounds;
  await page.keyboard.press('d');
  await page.keyboard.press('Escape');
  s = await settingsState(page);
  assert.deepEqual(s.bounds, before);
  assert.equal(s.rect, false);
});

test('settings window: every field, the estimate, the warning, the file name; values kept between openings', async (t) => {
  const app = await startOfflineProbe(browser, t, NO_TILES);
  const { page } = app;
  await selectArea(page, AREA);
  let s = await settingsState(page);
  assert.equal(s.open, true);
  const [swLat, swLng] = s.sw.split(', ').map(Number);
  const [neLat, neLng] = s.ne.split(', ').map(Number);
  assert.match(s.sw, /^\d+\.\d{4}, \d+\.\d{4}$/);
  assert.ok(Math.abs(swLat - AREA.south) < 0.01 && Math.abs(swLng - AREA.west) < 0.01 && Math.abs(neLat - AREA.north) < 0.01 && Math.abs(neLng - AREA.east) < 0.01);
  const builtIn = await layerWindowNames(page);
  assert.ok(builtIn.includes('OpenStreetMap'), JSON.stringify(builtIn));
  assert.deepEqual(s.layers, builtIn);
  assert.equal(s.layer, 'OpenStreetMap');
  assert.deepEqual(s.layer2, ['— нет —', ...builtIn]);
  assert.deepEqual(s.overlays, START_OVERLAYS.map((l) => [l, false]));
  assert.deepEqual([s.zoomMin, s.zoomMax, s.format, s.opacityRowHidden, s.opacityText], ['9', '13', 'locus', true, '50%']);
  const zMinOptions = await page.$$eval('#dl-zoom-min option', (os) => os.map((o) => `${o.value}:${o.textContent}`));
  const zMaxOptions = await page.$$eval('#dl-zoom-max option', (os) => os.map((o) => o.value));
  assert.deepEqual(zMinOptions, [6, 7, 8, 9, 10, 11, 12, 13, 14].map((z) => `${z}:z${z}`));
  assert.deepEqual(zMaxOptions, ['9', '10', '11', '12', '13', '14', '15', '16', '17', '18']);
  assert.deepEqual(await page.$$eval('#dl-format option', (os) => os.map((o) => [o.value, o.textContent])), [['locus', 'RMaps'], ['osmand', 'OsmAnd']]);
  const n = await positions(page, s.bounds, 9, 13);
  assert.deepEqual([s.tiles, s.size, s.warn, s.fileName], [`${grouped(n)} тайлов`, `~${(n * 0.025).toFixed(1)} МБ`, null, 'OpenStreetMap_z9-13.sqlitedb']);
  // A browser's package is always new: there is nothing to refresh, so no "Обновить старше".
  assert.equal(await page.isHidden('#dl-refresh-row'), true);

  // Two overlays: count × 3 and "+2ov"; the second layer changes neither.
  await page.click('#dl-blend summary');
  await page.check('#dl-overlay-checks .dl-overlay-cb[value="Bing дороги"]');
  await page.check('#dl-overlay-checks .dl-overlay-cb[value="OSM GPS треки"]');
  await page.selectOption('#dl-layer-select', 'Спутник Google');
  await page.selectOption('#dl-layer2-select', 'Карты Google');
  s = await settingsState(page);
  assert.equal(s.opacityRowHidden, false);
  assert.deepEqual([s.tiles, s.fileName], [`${grouped(n * 3)} тайлов`, 'Спутник_Google+2ov_z9-13.sqlitedb']);
  assert.deepEqual(await page.evaluate(() => window.__offline.offline.getSelectedOverlays()), ['OSM GPS треки', 'Bing дороги']);
  await page.fill('#dl-layer2-opacity', '75');
  assert.equal((await settingsState(page)).opacityText, '75%');
  await page.selectOption('#dl-layer2-select', '');
  assert.equal((await settingsState(page)).opacityRowHidden, true);

  // Over 50 000 tiles: the warning; "Зум от" above "Зум до": 0 and ~0.0 MB.
  await page.selectOption('#dl-zoom-max', '18');
  s = await settingsState(page);
  const big = (await positions(page, s.bounds, 9, 18)) * 3;
  assert.ok(big > 50000);
  assert.deepEqual([s.tiles, s.warn], [`${grouped(big)} тайлов`, '⚠️ Много тайлов! Скачивание может занять значительное время.']);
  await page.selectOption('#dl-zoom-min', '14');
  await page.selectOption('#dl-zoom-max', '10');
  s = await settingsState(page);
  assert.deepEqual([s.tiles, s.size, s.warn, s.fileName], ['0 тайлов', '~0.0 МБ', null, 'Спутник_Google+2ov_z14-10.sqlitedb']);

  // Cancel: window closed, rectangle gone, area kept. A new opening keeps zooms,
  // format and slider and rebuilds the lists and the name.
  await page.selectOption('#dl-format', 'osmand');
  await page.click('#dl-cancel');
  s = await settingsState(page);
  assert.deepEqual([s.open, s.rect, !!s.bounds], [false, false, true]);
  await page.evaluate(() => window.__offline.offline.refillDownloadLists({
    base: [{ label: 'Каталог A' }, { label: 'Каталог Б' }], overlays: [{ label: 'Слой В' }],
  }));
  await selectArea(page, AREA);
  s = await settingsState(page);
  assert.deepEqual([s.zoomMin, s.zoomMax, s.format, s.opacityText], ['14', '10', 'osmand', '75%']);
  assert.deepEqual([s.layers, s.layer, s.overlays, s.fileName], [['Каталог A', 'Каталог Б'], 'Каталог A', [['Слой В', false]], 'Каталог_A_z14-10.sqlitedb']);
  // The close mark works like "Отмена".
  await page.click('#modal-download-settings .modal-close');
  s = await settingsState(page);
  assert.deepEqual([s.open, s.rect], [false, false]);
  assert.deepEqual(app.errors, []);
});

test('the settings window opens beside the area drawn, or the map moves so the area stays in sight', async (t) => {
  const app = await startOfflineProbe(browser, t, NO_TILES);
  const { page } = app;
  const boxes = () => page.evaluate(() => {
    const r = (el) => { const b = el.getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom }; };
    return { area: r(window.__offline.downloadArea.dlSelectRect.getElement()), win: r(document.querySelector('#modal-download-settings .modal')), page: [innerWidth, innerHeight] };
  });
  const overlap = ({ area: a, win: w }) => a.left < w.right && w.left < a.right && a.top < w.bottom && w.top < a.bottom;
  const inside = ({ area: a, page: [width, height] }) => a.left >= 0 && a.top >= 0 && a.right <= width && a.bottom <= height;
  await page.evaluate(() => window.__offline.store.map.setView([55.75, 37.6], 10, { animate: false }));
  for (const [what, from, to] of [
    ['a small area on the left', [55.7, 37.0], [55.8, 37.2]],
    ['a small area on the right', [55.7, 38.0], [55.8, 38.2]],
    ['a wide area across the whole map', null, null],
  ]) {
    if (from) {
      await page.keyboard.press('d');
      await dragOnMap(page, from, to);
    } else {
      await selectArea(page, { south: 55.7, west: 36.6, north: 55.8, east: 38.6 });
    }
    await page.waitForFunction(() => document.querySelector('#modal-download-settings .modal').getAnimations().length === 0);
    const b = await boxes();
    assert.equal(overlap(b), false, `${what}: ${JSON.stringify(b)}`);
    assert.ok(inside(b), `${what}: the area on the page ${JSON.stringify(b)}`);
    await page.screenshot({ path: `build/screenshots/offline-settings-${what.split(' ').at(-1)}.png` });
    await page.click('#dl-cancel');
  }
});

test('the download lists follow the remote catalog: its load and every 🔄 refill them, hidden entries included', async (t) => {
  const catalogPath = '/maker.example/api/tiles-catalog.json';
  let catalog = {
    base: [{ key: 'k-a', label: 'Каталог A', url: 'https://a.example/{z}/{x}/{y}.png' }, { key: 'k-b', label: 'Каталог Б', url: 'https://b.example/{z}/{x}/{y}.png' }],
    overlays: [{ key: 'k-v', label: 'Слой В', url: 'https://v.example/{z}/{x}/{y}.png' }],
  };
  const app = await startOfflineProbe(browser, t, {
    config: { ...NO_TILES.config, makerSite: 'https://maker.example' },
    beforeLoad: (a) => a.tileServer.answer(catalogPath, () => ({ body: catalog })),
  });
  const { page } = app;
  const listsAfterSelection = async () => {
    await selectArea(page, AREA);
    const s = await settingsState(page);
    await page.click('#dl-cancel');
    return [s.layers, s.overlays.map(([label]) => label)];
  };
  await page.waitForFunction(() => !!window.__offline.store.tileCatalog);
  assert.deepEqual(await listsAfterSelection(), [['Каталог A', 'Каталог Б'], ['Слой В']]);

  // A base entry hidden in the layer window stays downloadable.
  await page.keyboard.press('l');
  const entry = page.locator('#catalog-base-layers .layer-entry[data-layer-name="Каталог Б"]');
  await entry.hover();
  await entry.locator('.layer-hide').click();
  catalog = { base: [...catalog.base, { key: 'k-g', label: 'Каталог Г', url: 'https://g.example/{z}/{x}/{y}.png' }], overlays: [] };
  await page.click('#layers-refresh-catalog');
  await page.waitForFunction(() => window.__offline.store.tileCatalog.base.length === 3);
  await page.keyboard.press('Escape');
  assert.deepEqual(await listsAfterSelection(), [['Каталог A', 'Каталог Б', 'Каталог Г'], []]);

  // A catalog with overlays only: both windows fall back to the built-in maps.
  catalog = { base: [], overlays: catalog.base.slice(0, 1) };
  await page.keyboard.press('l');
  await page.click('#layers-refresh-catalog');
  await page.waitForFunction(() => window.__offline.store.tileCatalog.base.length === 0);
  const builtIn = await layerWindowNames(page);
  await page.keyboard.press('Escape');
  assert.ok(builtIn.includes('OpenStreetMap'), JSON.stringify(builtIn));
  assert.deepEqual(await listsAfterSelection(), [builtIn, ['Каталог A']]);
  assert.equal((await settingsState(page)).fileName, 'OpenStreetMap_z9-13.sqlitedb');
  assert.deepEqual(app.errors, []);
});
