// Base layers and the two projections in a real Chromium, every tile host answered on
// loopback: the Yandex layers switch the map to EPSG:3395 and back, keeping centre, zoom
// and every object's geographic place, and each kind of layer asks for the right tiles.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, tilesInView } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import {
  startLayersProbe, selectLayer, mapView, until, ellipsoidalTilesInView,
} from './layers-probe.js';
import { bingQuadKey } from '../../../page/layers/tile-url.js';

const browser = useBrowser();

const key = (t) => `${t.z}/${t.x}/${t.y}`;
const keySet = (tiles) => [...new Set(tiles.map(key))].sort();

// Tile requests to one host since request number `from`, as "z/x/y" from the query
// (Yandex, Google: x, y, z in the query or in the path's "&x=..&y=..&z=..").
function requestedTiles(app, from, host, match = () => true) {
  return app.tileServer.requests.slice(from)
    .filter((r) => r.host === host && match(r))
    .map((r) => {
      const q = new URLSearchParams(`${r.path.split('/').pop()}&${new URLSearchParams(r.query)}`);
      return r.tile || { z: Number(q.get('z')), x: Number(q.get('x')), y: Number(q.get('y')) };
    });
}

// Waits until every expected tile was asked for, then gives the requested set.
async function waitForTiles(app, from, host, expected, match) {
  const want = keySet(expected);
  return until(() => {
    const got = keySet(requestedTiles(app, from, host, match));
    return want.every((k) => got.includes(k)) ? got : null;
  }, `tiles ${want.join(', ')} from ${host}`);
}

// A marker, a line drawn in SVG, a line on a canvas and a geographic circle.
const OBJECTS = {
  marker: [55.80, 37.70],
  line: [[55.70, 37.50], [55.80, 37.70]],
  canvasLine: [[55.72, 37.55], [55.78, 37.66]],
  circle: { center: [55.74, 37.60], radius: 1500 },
};

function addObjects(page) {
  return page.evaluate((o) => {
    const map = window.__layers.store.map;
    window.__objects = {
      marker: L.marker(o.marker).addTo(map),
      line: L.polyline(o.line).addTo(map),
      canvasLine: L.polyline(o.canvasLine, { renderer: L.canvas() }).addTo(map),
      circle: L.circle(o.circle.center, { radius: o.circle.radius }).addTo(map),
    };
  }, OBJECTS);
}

// How far (in pixels) each object is drawn from where the map's current projection puts
// its coordinates: the marker's tip, the SVG line's corners, the canvas line's drawn
// points and the circle's centre.
function drawingErrors(page) {
  return page.evaluate((o) => {
    const map = window.__layers.store.map;
    const objs = window.__objects;
    const box = map.getContainer().getBoundingClientRect();
    const at = (ll) => map.latLngToContainerPoint(ll);
    const dist = (p, q) => Math.hypot(p.x - q.x, p.y - q.y);
    const icon = objs.marker._icon.getBoundingClientRect();
    const tip = { x: icon.left + icon.width / 2 - box.left, y: icon.bottom - box.top };
    const line = objs.line._path.getBoundingClientRect();
    const [a, b] = o.line.map(at);
    const pane = map._getMapPanePos();
    const drawn = objs.canvasLine._parts[0].map((p) => p.add(pane));
    const circle = objs.circle._path.getBoundingClientRect();
    const cc = { x: (circle.left + circle.right) / 2 - box.left, y: (circle.top + circle.bottom) / 2 - box.top };
    return {
      marker: dist(tip, at(o.marker)),
      line: Math.max(dist({ x: line.left - box.left, y: line.bottom - box.top }, { x: Math.min(a.x, b.x), y: Math.max(a.y, b.y) }),
        dist({ x: line.right - box.left, y: line.top - box.top }, { x: Math.max(a.x, b.x), y: Math.min(a.y, b.y) })),
      canvasLine: Math.max(...o.canvasLine.map((ll, i) => dist(drawn[i], at(ll)))),
      circle: dist(cc, at(o.circle.center)),
    };
  }, OBJECTS);
}

function assertObjectsInPlace(errors, when) {
  for (const [name, px] of Object.entries(errors)) {
    assert.ok(px <= 1.5, `${when}: ${name} is drawn ${px.toFixed(1)} px away from its geographic place`);
  }
}

// Distance in pixels between where a geographic point is and the middle of the map.
function offCentrePx(page, ll) {
  return page.evaluate(([lat, lng]) => {
    const map = window.__layers.store.map;
    const p = map.latLngToContainerPoint([lat, lng]);
    const s = map.getSize();
    return Math.hypot(p.x - s.x / 2, p.y - s.y / 2);
  }, [ll.lat, ll.lng]);
}

// Two overlays switched on through their rows: a ticked box in the overlay list and a
// tile layer in the overlay pane.
function addOverlays(page) {
  return page.evaluate(() => {
    for (const row of [...document.querySelectorAll('#catalog-overlay-layers .overlay-row')].slice(0, 2)) {
      const box = row.querySelector('.overlay-cb');
      box.checked = true;
      window.__layers.overlays.toggleOverlay(row.dataset.overlay, box);
    }
  });
}

function overlayState(page) {
  return page.evaluate(() => {
    const map = window.__layers.store.map;
    let onMap = 0;
    map.eachLayer((l) => { if (l.options && l.options.pane === 'overlayTiles') onMap += 1; });
    const boxes = [...document.querySelectorAll('#catalog-overlay-layers input[type="checkbox"]')];
    return { onMap, ticked: boxes.filter((b) => b.checked).length, boxes: boxes.length };
  });
}

test('the Yandex layers switch to EPSG:3395 and back, keeping the view and the objects', async (t) => {
  const app = await startLayersProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await addObjects(page);
  const start = await mapView(page);
  assert.equal(start.crs, 'EPSG3857');
  const view = { lat: start.center.lat, lon: start.center.lng, zoom: start.zoom, width: start.size.x, height: start.size.y };
  const sphericalTiles = tilesInView(view);
  const ellipsoidalTiles = ellipsoidalTilesInView(view);
  // The two projections put the start view on different tile rows.
  assert.notDeepEqual(keySet(ellipsoidalTiles), keySet(sphericalTiles));

  await t.test('"Яндекс Схема" with two overlays on: EPSG:3395, same centre and zoom, overlays off', async () => {
    await addOverlays(page);
    assert.deepEqual(await overlayState(page), { onMap: 2, ticked: 2, boxes: 9 });
    const from = app.tileServer.requests.length;
    await selectLayer(page, 'Яндекс Схема');
    const v = await mapView(page);
    assert.equal(v.crs, 'EPSG3395');
    assert.equal(v.crsCode, 'EPSG:3395');
    assert.deepEqual(v.center, start.center);
    assert.equal(v.zoom, start.zoom);
    assert.ok(await offCentrePx(page, start.center) <= 1, 'the old centre is still in the middle of the map');
    assert.deepEqual(await overlayState(page), { onMap: 0, ticked: 0, boxes: 9 });
    assertObjectsInPlace(await drawingErrors(page), 'after the switch to EPSG:3395');

    const got = await waitForTiles(app, from, 'core-renderer-tiles.maps.yandex.net', ellipsoidalTiles);
    assert.deepEqual(got, keySet(ellipsoidalTiles), 'exactly the tiles of the ellipsoidal projection');
    const sample = app.tileServer.requests.slice(from).find((r) => r.host === 'core-renderer-tiles.maps.yandex.net');
    assert.equal(sample.path, '/tiles');
    assert.deepEqual({ ...sample.query, x: '', y: '', z: '' }, { l: 'map', x: '', y: '', z: '', scale: '1', lang: 'ru_RU' });
    assert.deepEqual(await toastsShown(page), ['Карта: Яндекс Схема']);
  });

  await t.test('"Яндекс Гибрид" next: no projection change, overlays untouched, satellite under labels', async () => {
    // A box ticked now stays ticked: the projection does not change.
    await page.evaluate(() => { document.querySelector('#catalog-overlay-layers input').checked = true; });
    const from = app.tileServer.requests.length;
    await selectLayer(page, 'Яндекс Гибрид');
    const v = await mapView(page);
    assert.deepEqual([v.crs, v.center, v.zoom], ['EPSG3395', start.center, start.zoom]);
    assert.equal((await overlayState(page)).ticked, 1);
    const isSat = (r) => r.query.l === 'sat';
    const isSkl = (r) => r.query.l === 'skl';
    assert.deepEqual(await waitForTiles(app, from, 'core-sat.maps.yandex.net', ellipsoidalTiles, isSat), keySet(ellipsoidalTiles));
    assert.deepEqual(await waitForTiles(app, from, 'core-renderer-tiles.maps.yandex.net', ellipsoidalTiles, isSkl), keySet(ellipsoidalTiles));
    // Two tile layers in the tile pane, the satellite one first (below).
    const layers = await page.evaluate(() => [...document.querySelectorAll('.leaflet-tile-pane > .leaflet-layer')]
      .map((el) => new URL(el.querySelector('img').src).searchParams.get('l')));
    assert.deepEqual(layers, ['sat', 'skl']);
    assertObjectsInPlace(await drawingErrors(page), 'after "Яндекс Гибрид"');
    await page.evaluate(() => { document.getElementById('catalog-overlay-layers').replaceChildren(); });
  });

  await t.test('"Спутник Google" switches back to EPSG:3857 with Google\'s numbered hosts', async () => {
    const from = app.tileServer.requests.length;
    await selectLayer(page, 'Спутник Google');
    const v = await mapView(page);
    assert.deepEqual([v.crs, v.crsCode, v.center, v.zoom], ['EPSG3857', 'EPSG:3857', start.center, start.zoom]);
    assert.ok(await offCentrePx(page, start.center) <= 1);
    assertObjectsInPlace(await drawingErrors(page), 'after the switch back to EPSG:3857');
    const expected = sphericalTiles.map((tile) => ({ ...tile, host: `mt${(tile.x + tile.y) % 4}.google.com` }));
    await until(() => expected.every((e) => requestedTiles(app, from, e.host).some((g) => key(g) === key(e))),
      'Google tiles on their subdomains');
    const all = app.tileServer.requests.slice(from).filter((r) => /google/.test(r.host));
    assert.ok(all.every((r) => r.path.startsWith('/vt/lyrs=s&x=')), all.map((r) => r.path).join(' '));
  });

  await t.test('"Яндекс Спутник" stays in EPSG:3857', async () => {
    const from = app.tileServer.requests.length;
    await selectLayer(page, 'Яндекс Спутник');
    const v = await mapView(page);
    assert.deepEqual([v.crs, v.crsCode, v.center, v.zoom], ['EPSG3857', 'EPSG:3857', start.center, start.zoom]);
    const expected = sphericalTiles.map((tile) => ({ ...tile, host: `sat0${((tile.x + tile.y) % 4) + 1}.maps.yandex.net` }));
    await until(() => expected.every((e) => requestedTiles(app, from, e.host).some((g) => key(g) === key(e))),
      'Yandex satellite tiles in the spherical projection');
  });

  assert.deepEqual(app.externalRequests, []);
  assert.deepEqual(app.errors, []);
});

test('EPSG:3395 is unbounded: the southernmost rows are requested too', async (t) => {
  const app = await startLayersProbe(browser, t);
  const { page } = app;
  const south = { lat: -80.6, lon: 20, zoom: 6 };
  await page.evaluate(([lat, lon, z]) => window.__layers.store.map.setView([lat, lon], z, { animate: false }), [south.lat, south.lon, south.zoom]);
  const { size } = await mapView(page);
  const from = app.tileServer.requests.length;
  await selectLayer(page, 'Яндекс Схема');
  const expected = ellipsoidalTilesInView({ ...south, width: size.x, height: size.y });
  // Rows below this one lie outside the projection's nominal (asymmetric) bounds.
  const lastNominalRow = Math.ceil(2 ** south.zoom * (0.5 + 15496570.73972 / (2 * Math.PI * 6378137))) - 1;
  assert.ok(expected.some((tile) => tile.y > lastNominalRow), 'the view reaches beyond the nominal bounds');
  const got = await waitForTiles(app, from, 'core-renderer-tiles.maps.yandex.net', expected);
  assert.deepEqual(got, keySet(expected));
});

test('"ГГЦ 2км": zoom-12 tiles enlarged at zoom 21, TMS rows at zoom 12', async (t) => {
  const app = await startLayersProbe(browser, t);
  const { page } = app;
  const here = { lat: 55.7539, lon: 37.6208 };
  await page.evaluate(([lat, lon]) => window.__layers.store.map.setView([lat, lon], 21, { animate: false }), [here.lat, here.lon]);
  const size = (await mapView(page)).size;
  const host = 'tiles.nakarte.me';
  const tms = (tile) => ({ ...tile, y: 2 ** tile.z - 1 - tile.y });

  await t.test('at zoom 21 only zoom-12 tiles are asked for, shown 512 times enlarged', async () => {
    const from = app.tileServer.requests.length;
    await selectLayer(page, 'ГГЦ 2км');
    const scale = 2 ** (21 - 12);
    const expected = tilesInView({ ...here, zoom: 12, width: size.x / scale, height: size.y / scale }).map(tms);
    const got = await waitForTiles(app, from, host, expected);
    assert.deepEqual(got, keySet(expected));
    assert.ok(app.tileServer.requests.slice(from).filter((r) => r.host === host).every((r) => r.path.startsWith('/ggc2000/12/')));
    const width = await page.evaluate(() => document.querySelector('.leaflet-tile-pane img.leaflet-tile').getBoundingClientRect().width);
    assert.ok(Math.abs(width - 256 * scale) < 2, `a tile is drawn ${width} px wide`);
  });

  await t.test('at zoom 12 the tile in row y is requested as row 4095 − y', async () => {
    const from = app.tileServer.requests.length;
    await page.evaluate(() => window.__layers.store.map.setZoom(12, { animate: false }));
    const xyz = tilesInView({ ...here, zoom: 12, width: size.x, height: size.y });
    const got = await waitForTiles(app, from, host, xyz.map(tms));
    // Those of the first step were already loaded; all others of the view are new.
    assert.ok(got.every((k) => keySet(xyz.map(tms)).includes(k)), got.join(' '));
    assert.ok(xyz.every((tile) => 4095 - tile.y !== tile.y));
  });
  assert.deepEqual(app.externalRequests, []);
});

test('Bing layers ask for quadkey addresses', async (t) => {
  const app = await startLayersProbe(browser, t);
  const { page } = app;
  const v = await mapView(page);
  const tiles = tilesInView({ lat: v.center.lat, lon: v.center.lng, zoom: v.zoom, width: v.size.x, height: v.size.y });
  const cases = [
    { name: 'Спутник Bing', prefix: '/tiles/a', query: { g: '14000' } },
    { name: 'Гибрид Bing', prefix: '/tiles/h', query: { g: '14000', mkt: 'ru-RU' } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const from = app.tileServer.requests.length;
      await selectLayer(page, c.name);
      const want = tiles.map((tile) => `${c.prefix}${bingQuadKey(tile.x, tile.y, tile.z)}`).sort();
      const got = await until(() => {
        const paths = [...new Set(app.tileServer.requests.slice(from)
          .filter((r) => r.host === 'ecn.t0.tiles.virtualearth.net').map((r) => r.path))].sort();
        return want.every((p) => paths.includes(p)) ? paths : null;
      }, `${c.name} quadkeys`);
      assert.deepEqual(got, want);
      assert.equal(want[0].length, c.prefix.length + v.zoom, 'one quadkey digit per zoom level');
      for (const r of app.tileServer.requests.slice(from).filter((q) => q.host === 'ecn.t0.tiles.virtualearth.net')) {
        assert.deepEqual(r.query, c.query);
      }
      assert.equal((await mapView(page)).crs, 'EPSG3857');
    });
  }
});

test('a name that resolves to nothing only warns; a remote catalog entry wins except for the four', async (t) => {
  const app = await startLayersProbe(browser, t);
  const { page } = app;
  const warnings = [];
  page.on('console', (m) => { if (m.type() === 'warning') warnings.push(m.text()); });

  await t.test('unknown name: console warning, nothing changes, the window stays open', async () => {
    await page.keyboard.press('l');
    await recordToasts(page);
    const before = await mapView(page);
    const changed = await page.evaluate(() => window.__layers.setLayer.setLayer('Нет такой карты'));
    assert.equal(changed, false);
    assert.deepEqual(await mapView(page), before);
    assert.ok(warnings.some((w) => w.startsWith('Layer not found:') && w.includes('Нет такой карты')), warnings.join(' | '));
    assert.deepEqual(await toastsShown(page), []);
    assert.equal(await page.evaluate(() => document.querySelector('#catalog-base-layers .layer-entry.active').dataset.layerName), 'OpenStreetMap');
  });

  await t.test('catalog "OpenStreetMap" replaces the built-in one, catalog "Спутник Bing" does not', async () => {
    const catalog = {
      base: [
        { key: 'osm', label: 'OpenStreetMap', url: app.tileServer.urlFor('https://catalog-osm.example.org/{z}/{x}/{y}.png'), subdomains: '', tms: false, maxZoom: 18 },
        { key: 'bing', label: 'Спутник Bing', url: app.tileServer.urlFor('https://catalog-bing.example.org/{z}/{x}/{y}.png'), subdomains: '', tms: false, maxZoom: 18 },
        { key: 'odd', label: 'Странный шаблон', url: app.tileServer.urlFor('https://catalog-odd.example.org/{z}/{x}/{y}/{variant}.png'), subdomains: '', tms: false, maxZoom: 18 },
      ],
      overlays: [],
    };
    await page.evaluate((c) => {
      window.__layers.store.tileCatalog = c;
      window.__layers.layerWindow.buildLayerUI();
    }, catalog);
    const listed = await page.evaluate(() => [...document.querySelectorAll('#catalog-base-layers .layer-entry')].map((e) => e.textContent));
    assert.deepEqual(listed, ['🗺OpenStreetMap✕', '🛰Спутник Bing✕', '🗺Странный шаблон✕']);
    let from = app.tileServer.requests.length;
    await selectLayer(page, 'Спутник Bing');
    await until(() => app.tileServer.requests.slice(from).some((r) => r.host === 'ecn.t0.tiles.virtualearth.net'), 'built-in Bing tiles');
    assert.ok(!app.tileServer.requests.slice(from).some((r) => r.host === 'catalog-bing.example.org'));
    from = app.tileServer.requests.length;
    await selectLayer(page, 'OpenStreetMap');
    await until(() => app.tileServer.requests.slice(from).some((r) => r.host === 'catalog-osm.example.org'), 'catalog OSM tiles');
    assert.ok(!app.tileServer.requests.slice(from).some((r) => /tile\.openstreetmap\.org$/.test(r.host)));
    const v = await mapView(page);
    assert.deepEqual([v.layerName, v.statusBar, v.toolbar], ['OpenStreetMap', 'OpenStreetMap', '🗺 OpenStreetMap ▾']);
  });

  await t.test('a catalog template with a placeholder Leaflet cannot fill: selected, its tiles just fail', async () => {
    await selectLayer(page, 'Странный шаблон');
    const v = await mapView(page);
    assert.deepEqual([v.layerName, v.statusBar, v.windowOpen], ['Странный шаблон', 'Странный шаблон', false]);
    assert.deepEqual(app.errors, []);
  });
  assert.deepEqual(app.externalRequests, []);
});

test('a layer without a configured host asks for nothing and says so; one without a key still asks', async (t) => {
  const app = await startLayersProbe(browser, t, { config: { tileHosts: { michelin: '' }, tileKeys: { thunderforest1: '' } } });
  const { page } = app;
  await recordToasts(page);

  await t.test('Michelin without a host', async () => {
    const from = app.requests.length;
    const fromTiles = app.tileServer.requests.length;
    await selectLayer(page, 'Michelin');
    assert.deepEqual(await toastsShown(page), ['⚠ Карта: Michelin — сервер тайлов не настроен']);
    const v = await mapView(page);
    assert.deepEqual([v.layerName, v.statusBar, v.windowOpen], ['Michelin', 'Michelin', false]);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.leaflet-tile-pane img').length), 0);
    const asked = [...app.requests.slice(from), ...app.tileServer.requests.slice(fromTiles).map((r) => r.url)];
    assert.deepEqual(asked.filter((u) => /mapdirect|michelin/.test(u)), []);
  });

  await t.test('TF Outdoors without its key', async () => {
    const from = app.tileServer.requests.length;
    await selectLayer(page, 'TF Outdoors');
    assert.deepEqual(await toastsShown(page), ['Карта: TF Outdoors']);
    const got = await until(() => app.tileServer.requests.slice(from).filter((r) => /\.tile\.thunderforest\.com$/.test(r.host)),
      'Thunderforest tile requests');
    assert.ok(got.every((r) => r.path.startsWith('/outdoors/10/') && r.query.apikey === ''), JSON.stringify(got[0]));
  });
  assert.deepEqual(app.externalRequests, []);
});
