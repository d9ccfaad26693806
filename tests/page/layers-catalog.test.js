import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import {
  TILE_SOURCES, findTileSource, catalogServices, sourceLayers, getLayerEmoji, layerGroups,
  yandexLayers, siteNameOfHost,
} from '../../page/layers/catalog.js';
import { bingQuadKey, tileUrl, tileUrls, requestZoom } from '../../page/layers/tile-url.js';
import { tileLayerDefinitions } from '../../page/layers/tile-layer-options.js';

const DEFAULT_CONFIG = JSON.parse(readFileSync(
  fileURLToPath(new URL('../../config/kestrune.json', import.meta.url)), 'utf8'));

const KEY1 = 'e4b2c9f0173a85de0b6c2f49d8a17e53';
const KEY2 = 'b91f05ea3c7d28460fe1a93bc5d27e6a';
const CONFIG = { ...DEFAULT_CONFIG, tileKeys: { thunderforest1: KEY1, thunderforest2: KEY2 } };

const withHosts = (tileHosts, base = CONFIG) => ({ ...base, tileHosts: { ...base.tileHosts, ...tileHosts } });

// One sample tile per built-in layer and the exact URL(s) requested for it, bottom layer first.
// Subdomains: (x + y) mod count; TMS rows: 2^z - 1 - y.
const URL_TABLE = [
  ['OpenStreetMap', 1234, 567, 11, 'https://b.tile.openstreetmap.org/11/1234/567.png'],
  ['OpenTopoMap', 10, 20, 6, 'https://a.tile.opentopomap.org/6/10/20.png'],
  ['CyclOSM', 5, 6, 4, 'https://c.tile-cyclosm.openstreetmap.fr/cyclosm/4/5/6.png'],
  ['OSM Humanitarian', 3, 4, 3, 'https://b.tile.openstreetmap.fr/hot/3/3/4.png'],
  ['Яндекс Схема', 619, 320, 10,
    'https://core-renderer-tiles.maps.yandex.net/tiles?l=map&x=619&y=320&z=10&scale=1&lang=ru_RU'],
  ['Яндекс Гибрид', 619, 320, 10,
    'https://core-sat.maps.yandex.net/tiles?l=sat&x=619&y=320&z=10&scale=1&lang=ru_RU',
    'https://core-renderer-tiles.maps.yandex.net/tiles?l=skl&x=619&y=320&z=10&scale=1&lang=ru_RU'],
  ['Яндекс Спутник', 2, 3, 5, 'https://sat02.maps.yandex.net/tiles?l=sat&x=2&y=3&z=5&lang=ru_RU'],
  ['Космоснимки рельеф', 8, 9, 5, 'https://btilecart.kosmosnimki.ru/rw/5/8/9.png'],
  ['2GIS', 100, 200, 9, 'https://tile2.maps.2gis.com/tiles?x=100&y=200&z=9&v=1'],
  ['Спутник Google', 1, 1, 2, 'https://mt2.google.com/vt/lyrs=s&x=1&y=1&z=2'],
  ['Карты Google', 0, 3, 2, 'https://mt3.google.com/vt/lyrs=m&hl=ru&x=0&y=3&z=2'],
  ['Рельеф Google', 4, 4, 4, 'https://mt0.google.com/vt/lyrs=t&hl=ru&x=4&y=4&z=4'],
  ['Гибрид Google', 2, 3, 3, 'https://mt1.google.com/vt/lyrs=y&x=2&y=3&z=3'],
  ['Спутник Bing', 3, 5, 3, 'https://ecn.t0.tiles.virtualearth.net/tiles/a213?g=14000'],
  ['Гибрид Bing', 6, 9, 4, 'https://ecn.t0.tiles.virtualearth.net/tiles/h2112?g=14000&mkt=ru-RU'],
  ['Спутник ESRI', 5, 7, 4,
    'https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/4/7/5'],
  ['ESRI Clarity', 5, 7, 4,
    'https://clarity.maptiles.arcgis.com/arcgis/rest/services/World_Imagery/MapServer/tile/4/7/5?blankTile=false'],
  ['TF Outdoors', 1, 2, 3, `https://a.tile.thunderforest.com/outdoors/3/1/2.png?apikey=${KEY1}`],
  ['LoMaps', 1, 3, 3, `https://b.tile.thunderforest.com/locus-4za/3/1/3.png?apikey=${KEY2}`],
  ['TF Transport', 2, 3, 3, `https://c.tile.thunderforest.com/transport/3/2/3.png?apikey=${KEY1}`],
  ['TF Велосипед', 0, 0, 1, `https://a.tile.thunderforest.com/cycle/1/0/0.png?apikey=${KEY1}`],
  ['MTB Map', 10, 11, 5, 'http://tile.mtbmap.cz/mtbmap_tiles/5/10/11.png'],
  ['Michelin', 3, 4, 5,
    'https://map3.viamichelin.com/map/mapdirect?map=viamichelin&z=5&x=3&y=4&format=png&version=201901161110&layer=background&locale=default&cs=1&protocol=https'],
  ['ГГЦ 250м', 1, 0, 1, 'https://tiles.nakarte.me/ggc250/1/1/1'],
  ['ГГЦ 500м', 5, 2, 3, 'https://tiles.nakarte.me/ggc500/3/5/5'],
  ['ГГЦ 1км', 100, 30, 8, 'https://tiles.nakarte.me/ggc1000/8/100/225'],
  ['ГГЦ 2км', 2470, 1280, 12, 'https://tiles.nakarte.me/ggc2000/12/2470/2815'],
  ['Генштаб 250м', 0, 0, 0, 'https://tiles.nakarte.me/topo001m/0/0/0'],
];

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

test('the offline download may pick the subdomain itself', () => {
  assert.equal(tileUrl(findTileSource('OpenStreetMap'), 0, 0, 1, CONFIG, { subdomain: 'c' }),
    'https://c.tile.openstreetmap.org/1/0/0.png');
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

test('tiles above maxNativeZoom come from maxNativeZoom', () => {
  const ggc2 = findTileSource('ГГЦ 2км');
  assert.equal(requestZoom(ggc2, 21), 12);
  assert.equal(requestZoom(ggc2, 9), 9);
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
    service: 'osm', url: 'https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png', quadKey: false, missing: false,
    options: { subdomains: ['a', 'b', 'c'], tms: false, maxNativeZoom: 19, maxZoom: 22 },
  }]);
  assert.deepEqual(def('ГГЦ 2км')[0].options, { subdomains: [], tms: true, maxNativeZoom: 12, maxZoom: 22 });
  assert.equal(def('Спутник Bing')[0].quadKey, true);
  assert.equal(def('Спутник Bing')[0].url, 'https://ecn.t0.tiles.virtualearth.net/tiles/a{q}?g=14000');
  assert.equal(def('TF Outdoors')[0].url, `https://{s}.tile.thunderforest.com/outdoors/{z}/{x}/{y}.png?apikey=${KEY1}`);
  assert.deepEqual(def('Яндекс Гибрид').map((s) => s.service), ['yandexSat', 'yandexRenderer']);
  const missing = tileLayerDefinitions(findTileSource('MTB Map'), withHosts({ mtbMap: '' }))[0];
  assert.equal(missing.missing, true);
  assert.equal(missing.url, '');
});
