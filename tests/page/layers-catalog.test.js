import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  TILE_SOURCES, findTileSource, catalogServices, sourceLayers, getLayerEmoji, layerGroups,
  yandexLayers, siteNameOfHost,
} from '../../page/layers/catalog.js';
import { bingQuadKey, fillTemplate } from '../../page/layers/tile-url.js';
import { tileLayerDefinitions } from '../../page/layers/tile-layer-options.js';
import { DEFAULT_CONFIG, CONFIG, KEY1, URL_TABLE } from './tile-url-table.js';

// The URLs of tile (x, y, z) as the map's tile layer makes them: the layer's template,
// filled by fillTemplate in its getTileUrl (base-layer.js). Bottom layer first.
const tileUrls = (source, x, y, z, config) => tileLayerDefinitions(source, config)
  .map((def) => fillTemplate(source, def.url, x, y, z));
const tileUrl = (...args) => tileUrls(...args)[0];

const withHosts = (tileHosts, base = CONFIG) => ({ ...base, tileHosts: { ...base.tileHosts, ...tileHosts } });

test('every built-in layer requests the exact URL of its sample tile', () => {
  assert.deepEqual(URL_TABLE.map((r) => r[0]).sort(), TILE_SOURCES.map((s) => s.name).sort(),
    'the table covers every built-in layer once');
  for (const [name, x, y, z, ...expected] of URL_TABLE) {
    const source = findTileSource(name);
    assert.deepEqual(tileUrls(source, x, y, z, CONFIG), expected, name);
    assert.equal(tileUrl(source, x, y, z, CONFIG), expected[0], `${name}: bottom layer`);
  }
});

test('catalog rows: unique names, one row per listed layer, limits and projections', () => {
  const names = TILE_SOURCES.map((s) => s.name);
  assert.equal(new Set(names).size, names.length);
  // 28 named layers; "Яндекс Гибрид" draws two templates, so 29 tile templates in all.
  assert.equal(TILE_SOURCES.length, 28);
  assert.equal(TILE_SOURCES.reduce((n, s) => n + sourceLayers(s).length, 0), 29);
  for (const s of TILE_SOURCES) {
    assert.equal(s.maxZoom, 22, s.name);
    assert.ok(s.maxNativeZoom <= 22, s.name);
  }
  assert.deepEqual([...yandexLayers].sort(), ['Яндекс Гибрид', 'Яндекс Схема']);
  assert.equal(findTileSource('Яндекс Спутник').projection, 'EPSG:3857');
  assert.equal(findTileSource('Нет такой'), null);
});

test('default configuration names a host for every service, {s} only where rows have subdomains', () => {
  for (const service of catalogServices()) {
    const host = DEFAULT_CONFIG.tileHosts[service];
    assert.match(host, /^https?:\/\/[^/\s]+$/, service);
    const rows = TILE_SOURCES.filter((s) => sourceLayers(s).some((l) => l.service === service));
    for (const row of rows) assert.equal(host.includes('{s}'), row.subdomains.length > 0, `${service} / ${row.name}`);
  }
  assert.deepEqual(DEFAULT_CONFIG.tileKeys, { thunderforest1: '', thunderforest2: '' });
});

test('a layer whose key is not configured still yields a URL, with an empty key', () => {
  const tf = findTileSource('TF Outdoors');
  assert.equal(tileUrl(tf, 1, 2, 3, DEFAULT_CONFIG), 'https://a.tile.thunderforest.com/outdoors/3/1/2.png?apikey=');
  const { tileKeys, ...noKeys } = DEFAULT_CONFIG;
  assert.equal(tileUrl(findTileSource('LoMaps'), 1, 3, 3, noKeys), 'https://b.tile.thunderforest.com/locus-4za/3/1/3.png?apikey=');
});

test('a key cannot change the shape of the URL', () => {
  const config = { ...CONFIG, tileKeys: { thunderforest1: 'a&b=c#d' } };
  assert.equal(tileUrl(findTileSource('TF Transport'), 2, 3, 3, config),
    'https://c.tile.thunderforest.com/transport/3/2/3.png?apikey=a%26b%3Dc%23d');
});

test('hosts: loopback with a prefix works; a missing or unusable host requests nothing', () => {
  const osm = findTileSource('OpenStreetMap');
  assert.equal(tileUrl(osm, 1, 1, 1, withHosts({ osm: 'http://127.0.0.1:8123/osm/' })), 'http://127.0.0.1:8123/osm/1/1/1.png');
  for (const bad of [undefined, '', 'javascript:alert(1)', 'tile.example.org', 'https://a b', 42]) {
    assert.equal(tileUrl(osm, 1, 1, 1, withHosts({ osm: bad })), '', String(bad));
  }
  assert.equal(tileUrl(osm, 1, 1, 1, {}), '');
  // {s} in the host of a service without subdomains could never be filled
  assert.equal(tileUrl(findTileSource('2GIS'), 1, 1, 1, withHosts({ '2gis': 'https://{s}.example.org' })), '');
  // the hybrid's labels still load when only the satellite host is missing
  const hybrid = findTileSource('Яндекс Гибрид');
  assert.deepEqual(tileUrls(hybrid, 0, 0, 1, withHosts({ yandexSat: '' })),
    ['', 'https://core-renderer-tiles.maps.yandex.net/tiles?l=skl&x=0&y=0&z=1&scale=1&lang=ru_RU']);
});

test('bingQuadKey', () => {
  const cases = [
    [3, 5, 3, '213'],
    [0, 0, 0, ''],
    [1, 0, 1, '1'],
    [0, 1, 1, '2'],
    [1, 1, 1, '3'],
    [6, 9, 4, '2112'],
    [2 ** 22 - 1, 0, 22, '1'.repeat(22)],
    [0, 2 ** 22 - 1, 22, '2'.repeat(22)],
  ];
  for (const [x, y, z, key] of cases) assert.equal(bingQuadKey(x, y, z), key, `${x},${y},${z}`);
  // only the first {q} is filled, and at zoom 0 it becomes empty
  assert.equal(tileUrl(findTileSource('Спутник Bing'), 0, 0, 0, CONFIG), 'https://ecn.t0.tiles.virtualearth.net/tiles/a?g=14000');
});

test('getLayerEmoji: first matching rule, case ignored', () => {
  const cases = [
    ['Спутник Google', '\u{1F6F0}'], ['Яндекс Гибрид', '\u{1F6F0}'], ['СПУТНИК', '\u{1F6F0}'],
    ['Гибрид ГГЦ', '\u{1F6F0}'], ['ГГЦ 1км', '\u{1F4CB}'], ['ггц рельеф', '\u{1F4CB}'],
    ['Рельеф Google', '\u{1F3D4}'], ['OpenTopoMap', '\u{1F3D4}'], ['Генштаб 250м', '\u{1F3D4}'],
    ['TF Велосипед', '\u{1F6B4}'], ['OpenCycleMap', '\u{1F6B4}'], ['MTB Map', '\u{1F6B5}'],
    ['mtb тропы', '\u{1F6B5}'], ['OpenStreetMap', '\u{1F5FA}'], ['CyclOSM', '\u{1F5FA}'], [undefined, '\u{1F5FA}'],
  ];
  for (const [name, emoji] of cases) assert.equal(getLayerEmoji(name), emoji, String(name));
});

test('layer window fixed list: groups, order, shown texts and emoji', () => {
  const groups = layerGroups(DEFAULT_CONFIG);
  assert.deepEqual(groups.map((g) => [g.heading, g.entries.map((e) => `${e.emoji} ${e.label}`)]), [
    [null, ['🗺 OpenStreetMap', '🏔 OpenTopoMap', '🚴 CyclOSM', '🗺 OSM Humanitarian']],
    ['Яндекс', ['🗺 Яндекс Схема', '🛰 Яндекс Гибрид', '🛰 Яндекс Спутник', '🏔 Космоснимки']],
    ['Google / Bing / ESRI', ['🗺 2GIS', '🛰 Спутник Google', '🗺 Карты Google', '🏔 Рельеф Google',
      '🛰 Гибрид Google', '🛰 Спутник Bing', '🛰 Гибрид Bing', '🛰 Спутник ESRI', '🛰 ESRI Clarity']],
    ['Thunderforest / Прочие', ['🏔 TF Outdoors', '🗺 LoMaps', '🗺 TF Transport', '🚴 TF Велосипед',
      '🚵 MTB Map', '🗺 Michelin']],
    ['ГГЦ / Генштаб (nakarte.me)', ['📋 ГГЦ 250м', '📋 ГГЦ 500м', '📋 ГГЦ 1км', '📋 ГГЦ 2км', '🏔 Генштаб 250м']],
  ]);
  assert.equal(groups[1].entries[3].name, 'Космоснимки рельеф');
  const allowed = new Set(['\u{1F6F0}', '\u{1F4CB}', '\u{1F3D4}', '\u{1F6B4}', '\u{1F6B5}', '\u{1F5FA}']);
  for (const s of TILE_SOURCES) assert.ok(allowed.has(s.emoji), `${s.name}: bare emoji code point`);
  // the heading names the site actually configured, and none when there is no host
  assert.equal(layerGroups(withHosts({ nakarte: 'http://127.0.0.1:9000' }))[4].heading, 'ГГЦ / Генштаб (127.0.0.1)');
  assert.equal(layerGroups({})[4].heading, 'ГГЦ / Генштаб');
  assert.equal(siteNameOfHost('https://{s}.tile.example.org'), 'tile.example.org');
});

test('tile layer definitions for the map view', () => {
  const def = (name) => tileLayerDefinitions(findTileSource(name), CONFIG);
  assert.deepEqual(def('OpenStreetMap'), [{
    service: 'osm', url: 'https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png', missing: false,
    options: { maxNativeZoom: 19, maxZoom: 22 },
  }]);
  assert.deepEqual(def('ГГЦ 2км')[0].options, { maxNativeZoom: 12, maxZoom: 22 });
  assert.equal(def('Спутник Bing')[0].url, 'https://ecn.t0.tiles.virtualearth.net/tiles/a{q}?g=14000');
  assert.equal(def('TF Outdoors')[0].url, `https://{s}.tile.thunderforest.com/outdoors/{z}/{x}/{y}.png?apikey=${KEY1}`);
  assert.deepEqual(def('Яндекс Гибрид').map((s) => s.service), ['yandexSat', 'yandexRenderer']);
  const missing = tileLayerDefinitions(findTileSource('MTB Map'), withHosts({ mtbMap: '' }))[0];
  assert.equal(missing.missing, true);
  assert.equal(missing.url, '');
});

test('overlays: a configured host for each service, the exact URL of a sample tile, Wikimapia on the maker\'s server', async () => {
  const { OVERLAY_SOURCES, overlayServices } = await import('../../page/layers/overlay-sources.js');
  for (const service of overlayServices()) assert.match(DEFAULT_CONFIG.tileHosts[service], /^https:\/\/[^/\s]+$/, service);
  const url = (label, cfg = DEFAULT_CONFIG) => {
    const source = OVERLAY_SOURCES.find((s) => s.label === label);
    return fillTemplate(source, tileLayerDefinitions(source, cfg)[0].url, 3, 5, 4);
  };
  assert.deepEqual(OVERLAY_SOURCES.map((s) => [url(s.label), s.maxZoom, s.opacity]), [
    ['https://c.gps-tile.openstreetmap.org/lines/4/3/5.png', 18, 0.7],
    ['https://tile.waymarkedtrails.org/hiking/4/3/5.png', 18, 0.7],
    ['https://tile.waymarkedtrails.org/mtb/4/3/5.png', 18, 0.7],
    ['https://server.arcgisonline.com/ArcGIS/rest/services/Reference/World_Transportation/MapServer/tile/4/5/3', 18, 1],
    ['', 18, 0.8],
    ['https://tiles.windy.com/tiles/v8.1/darkmap/4/3/5.png', 18, 0.5],
    ['https://tiles.opensnowmap.org/pistes/4/3/5.png', 18, 0.9],
    ['https://tiles.opensnowmap.org/piste/4/3/5.png', 18, 0.9],
    [`https://ecn.t0.tiles.virtualearth.net/tiles/r${bingQuadKey(3, 5, 4)}?g=14000&mkt=ru-RU&shading=hill`, 19, 0.7],
  ]);
  assert.equal(DEFAULT_CONFIG.makerTileServer, '', 'no maker tile server by default: Wikimapia requests nothing');
  assert.equal(url('Wikimapia', { ...DEFAULT_CONFIG, makerTileServer: 'http://127.0.0.1:9222/' }), 'http://127.0.0.1:9222/tiles/wikimapia_hybrid/4/3/5');
  assert.equal(url('Wikimapia', { ...DEFAULT_CONFIG, makerTileServer: 'file:///etc' }), '');
});
