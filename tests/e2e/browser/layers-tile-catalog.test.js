// The remote tile catalog in a real Chromium, served by the loopback server: the lists built
// from it, the overlay layers made from its entries (proxy, TMS, subdomains, max zoom,
// opacity), labels with markup, refused templates, refresh with ticked overlays, failures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts } from './frame-probe.js';
import { startLayersProbe, until, overlayState, tick, slide } from './layers-probe.js';

const browser = useBrowser();

const MAKER = { makerSite: 'https://maker.example', makerTileServer: 'http://tiles.maker.example:9222' };
const CATALOG_PATH = '/maker.example/api/tiles-catalog.json';
const HOSTILE = '<img src=x onerror="window.__owned=1">Трассы';

// Outside addresses as written; served pointed at the loopback server (catalogFor).
const CATALOG = {
  generated: '2026-12-01',
  base: [
    { key: 'osm-main', label: 'OpenStreetMap', url: 'https://{s}.osm.example/{z}/{x}/{y}.png', subdomains: 'xy' },
    { id: 'topo', name: 'Топо ГГЦ', url: 'https://topo.example/{z}/{x}/{y}.png', url_type: 'tms', maxZoom: 0 },
    'not an entry',
    { key: 'evil', label: 'Файл', url: 'file:///etc/passwd?{z}{x}{y}' },
  ],
  overlays: [
    { key: 'wm', label: 'Wikimapia', proxy: '/tiles/wikimapia_hybrid/{z}/{x}/{y}', url: 'https://not-used.example/{z}/{x}/{y}', opacity: 0.6 },
    { key: 'hostile', label: HOSTILE, url: 'https://{s}.lines.example/{z}/{x}/{y}.png' },
    { id: 'tms-ov', name: 'Сетка TMS', url: 'https://grid.example/{z}/{x}/{y}.png', tms: true, maxzoom: 12, opacity: 0.3 },
  ],
};

// Every https address of the document pointed at the loopback server.
const catalogFor = (app, doc) => JSON.parse(JSON.stringify(doc), (k, v) => (typeof v === 'string' && v.startsWith('https://') ? app.tileServer.urlFor(v) : v));

function serveCatalog(app, doc) {
  const asked = [];
  app.tileServer.answer(CATALOG_PATH, (r) => {
    asked.push(r);
    return typeof doc === 'function' ? doc(r) : { body: doc };
  });
  return asked;
}

const baseList = (page) => page.evaluate(() => [...document.querySelectorAll('#catalog-base-layers .layer-entry')]
  .map((e) => [e.dataset.layerName, e.querySelector('.layer-text').textContent]));
const toastIs = (page, text) => until(() => page.evaluate((t) => document.getElementById('toast').textContent === t, text), `toast "${text}"`);
const tilesFrom = (app, host, from = 0) => app.tileServer.requests.slice(from).filter((r) => r.host === host);

test('without a maker site no catalog is asked for; the built-in lists stay', async (t) => {
  const app = await startLayersProbe(browser, t);
  await app.page.waitForTimeout(300);
  assert.deepEqual(app.requests.filter((u) => u.includes('tiles-catalog')), []);
  assert.equal((await overlayState(app.page)).rows.length, 9);
});

test('a served catalog builds both lists; its overlays draw from their entries; 🔄 re-shows ticked ones', async (t) => {
  let catalog = CATALOG;
  let asked;
  const app = await startLayersProbe(browser, t, {
    config: MAKER,
    beforeLoad: (a) => { asked = serveCatalog(a, () => ({ body: catalogFor(a, catalog) })); },
  });
  const { page } = app;
  await recordToasts(page);
  await until(() => page.evaluate(() => !!window.__layers.store.tileCatalog), 'the catalog');
  assert.equal(asked.length, 1);
  await toastIs(page, '⚠ Каталог: адрес не http(s), карты не загружаются: Файл');
  assert.deepEqual(await baseList(page), [['OpenStreetMap', 'OpenStreetMap'], ['Топо ГГЦ', 'Топо ГГЦ'], ['Файл', 'Файл']]);
  let s = await overlayState(page);
  assert.deepEqual(s.rows.map((r) => [r.label, r.percent]), [['Wikimapia', '60%'], [HOSTILE, '70%'], ['Сетка TMS', '30%']]);
  assert.equal(await page.evaluate(() => window.__owned), undefined, 'a label with markup is text');

  await t.test('the hidden list is keyed by the catalog key', async () => {
    await page.keyboard.press('l');
    const entry = page.locator('#catalog-base-layers .layer-entry[data-layer-name="Топо ГГЦ"]');
    await entry.hover();
    await entry.locator('.layer-hide').click();
    assert.equal(await page.evaluate(() => localStorage.getItem('qvl-hidden-layers')), '["topo"]');
    assert.deepEqual((await baseList(page)).map(([n]) => n), ['OpenStreetMap', 'Файл']);
  });

  await t.test('base entries: their own subdomains, TMS rows, 18 without a max zoom; a file template is never asked for', async () => {
    await page.click('#catalog-base-layers .layer-entry[data-layer-name="OpenStreetMap"]');
    const osm = await until(() => app.tileServer.requests.filter((r) => /^[xy]\.osm\.example$/.test(r.host)), 'catalog OSM tiles');
    assert.ok(osm.length > 0);
    assert.ok(!app.tileServer.requests.some((r) => /^[abc]\.osm\.example$/.test(r.host)), 'only the listed subdomains');
    const topo = await page.evaluate(() => {
      const layer = window.__layers.baseLayer.makeBaseLayer('Топо ГГЦ');
      return [layer.options.tms, layer.options.maxNativeZoom];
    });
    assert.deepEqual(topo, [true, 18]);
    const before = app.requests.length;
    await page.keyboard.press('l');
    await page.click('#catalog-base-layers .layer-entry[data-layer-name="Файл"]');
    await page.waitForTimeout(300);
    assert.deepEqual(app.requests.slice(before).filter((u) => !u.startsWith('http')), []);
    await page.keyboard.press('l');
    await page.click('#catalog-base-layers .layer-entry[data-layer-name="OpenStreetMap"]');
  });

  await t.test('overlays: Wikimapia stays the built-in layer until a refresh, then draws from the proxy entry', async () => {
    await page.keyboard.press('l');
    const from = app.tileServer.requests.length;
    await tick(page, 'Wikimapia');
    await tick(page, HOSTILE);
    await slide(page, HOSTILE, 20);
    await until(() => tilesFrom(app, 'tiles.maker.example:9222', from).length, 'Wikimapia tiles');
    assert.ok(tilesFrom(app, 'tiles.maker.example:9222', from).every((r) => r.path.startsWith('/tiles/wikimapia_hybrid/')));
    assert.deepEqual(tilesFrom(app, 'not-used.example', 0), [], 'the proxy replaces the url');
    await until(() => app.tileServer.requests.slice(from).some((r) => /^[abc]\.lines\.example$/.test(r.host)), 'lines with a, b, c');
    s = await overlayState(page);
    // The built-in Wikimapia layer, at the catalog's 60 % of its slider.
    assert.deepEqual(s.onMap, [['Wikimapia', 0.6], [HOSTILE, 0.2]]);
    assert.equal(await page.evaluate(() => window.__layers.overlays.overlayLayers.get('Wikimapia')._source?.label), 'Wikimapia');

    catalog = { ...CATALOG, overlays: [...CATALOG.overlays, { key: 'new', label: 'Новый', url: 'https://new.example/{z}/{x}/{y}.png' }] };
    const at = app.tileServer.requests.length;
    await page.click('#layers-refresh-catalog');
    await toastIs(page, '✅ Каталог обновлён: 3 карт, 4 оверлеев; ⚠ адрес не http(s), карты не загружаются: Файл');
    assert.equal(asked.at(-1).headers['cache-control'], 'no-cache', 'the refresh bypasses the cache');
    s = await overlayState(page);
    assert.deepEqual(s.rows.map((r) => [r.label, r.ticked, r.percent]),
      [['Wikimapia', true, '60%'], [HOSTILE, true, '70%'], ['Сетка TMS', false, '30%'], ['Новый', false, '70%']]);
    assert.deepEqual(s.onMap, [['Wikimapia', 0.6], [HOSTILE, 0.7]], 'shown again at their default opacities');
    const wm = await page.evaluate(() => window.__layers.overlays.overlayLayers.get('Wikimapia')._url);
    assert.equal(wm, `${app.config.makerTileServer}/tiles/wikimapia_hybrid/{z}/{x}/{y}`);
    await until(() => tilesFrom(app, 'tiles.maker.example:9222', at).length, 'Wikimapia tiles from the entry');
    const grid = await page.evaluate(() => window.__layers.overlays.overlayLayers.get('Сетка TMS').options);
    assert.deepEqual([grid.tms, grid.maxZoom, grid.opacity, grid.pane], [true, 12, 0.3, 'overlayTiles']);
  });

  await t.test('a failed refresh keeps everything', async () => {
    const before = await overlayState(page);
    const list = await baseList(page);
    for (const answer of [{ status: 500, body: 'down' }, { body: [1, 2] }, { body: { base: 'x' } }, { body: 'not json', headers: { 'content-type': 'text/plain' } }]) {
      catalog = null;
      app.tileServer.answer(CATALOG_PATH, () => answer);
      await page.click('#layers-refresh-catalog');
      await toastIs(page, 'Ошибка обновления каталога');
      assert.deepEqual(await overlayState(page), before, JSON.stringify(answer));
      assert.deepEqual(await baseList(page), list);
    }
  });
  assert.deepEqual(app.externalRequests, []);
  // The browser itself logs the refused replies of the failure cases.
  assert.deepEqual(app.errors.filter((e) => !e.includes('Failed to load resource')), []);
});
