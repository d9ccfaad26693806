// The download's tile addresses: one sample tile of each of the 37 built-in labels, and
// catalog entries, with the subdomain drawn anew for every request.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { getTileUrl, customLayerUrl } from '../../page/offline/tile-address.js';
import { CONFIG, KEY1, KEY2 } from './tile-url-table.js';

const MAKER = 'http://tiles.maker.test:9222';
const OVERLAY_HOSTS = {
  osmGpsTraces: 'https://{s}.gps-tile.openstreetmap.org',
  waymarkedTrails: 'https://tile.waymarkedtrails.org',
  windy: 'https://tiles.windy.com',
  openSnowMap: 'https://tiles.opensnowmap.org',
};
const config = { ...CONFIG, makerTileServer: MAKER, tileHosts: { ...CONFIG.tileHosts, ...OVERLAY_HOSTS } };
const first = () => 0;
const last = () => 0.999;

// label, x, y, z (rows from the north), URL with the first subdomain, with the last one.
const BUILT_IN = [
  ['OpenStreetMap', 1234, 567, 11, 'https://a.tile.openstreetmap.org/11/1234/567.png', 'https://c.tile.openstreetmap.org/11/1234/567.png'],
  ['OpenTopoMap', 10, 20, 6, 'https://a.tile.opentopomap.org/6/10/20.png', 'https://c.tile.opentopomap.org/6/10/20.png'],
  ['CyclOSM', 5, 6, 4, 'https://a.tile-cyclosm.openstreetmap.fr/cyclosm/4/5/6.png', 'https://c.tile-cyclosm.openstreetmap.fr/cyclosm/4/5/6.png'],
  ['OSM Humanitarian', 3, 4, 3, 'https://a.tile.openstreetmap.fr/hot/3/3/4.png', 'https://b.tile.openstreetmap.fr/hot/3/3/4.png'],
  ['2GIS', 100, 200, 9, 'https://tile2.maps.2gis.com/tiles?x=100&y=200&z=9&v=1'],
  ['Яндекс Схема', 619, 320, 10, 'https://core-renderer-tiles.maps.yandex.net/tiles?l=map&x=619&y=320&z=10&scale=1&lang=ru_RU'],
  // Only the satellite layer of the pair; the labels ("l=skl") are not downloaded.
  ['Яндекс Гибрид', 619, 320, 10, 'https://core-sat.maps.yandex.net/tiles?l=sat&x=619&y=320&z=10&scale=1&lang=ru_RU'],
  ['Яндекс Спутник', 2, 3, 5, 'https://sat01.maps.yandex.net/tiles?l=sat&x=2&y=3&z=5&lang=ru_RU', 'https://sat04.maps.yandex.net/tiles?l=sat&x=2&y=3&z=5&lang=ru_RU'],
  ['Спутник Google', 1, 1, 2, 'https://mt0.google.com/vt/lyrs=s&x=1&y=1&z=2', 'https://mt3.google.com/vt/lyrs=s&x=1&y=1&z=2'],
  ['Гибрид Google', 2, 3, 3, 'https://mt0.google.com/vt/lyrs=y&x=2&y=3&z=3', 'https://mt3.google.com/vt/lyrs=y&x=2&y=3&z=3'],
  ['Карты Google', 0, 3, 2, 'https://mt0.google.com/vt/lyrs=m&hl=ru&x=0&y=3&z=2', 'https://mt3.google.com/vt/lyrs=m&hl=ru&x=0&y=3&z=2'],
  ['Рельеф Google', 4, 4, 4, 'https://mt0.google.com/vt/lyrs=t&hl=ru&x=4&y=4&z=4', 'https://mt3.google.com/vt/lyrs=t&hl=ru&x=4&y=4&z=4'],
  ['Спутник Bing', 3, 5, 3, 'https://ecn.t0.tiles.virtualearth.net/tiles/a213?g=14000'],
  ['Гибрид Bing', 6, 9, 4, 'https://ecn.t0.tiles.virtualearth.net/tiles/h2112?g=14000&mkt=ru-RU'],
  ['Спутник ESRI', 5, 7, 4, 'https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/4/7/5'],
  ['ESRI Clarity', 5, 7, 4, 'https://clarity.maptiles.arcgis.com/arcgis/rest/services/World_Imagery/MapServer/tile/4/7/5?blankTile=false'],
  ['Космоснимки рельеф', 8, 9, 5, 'https://atilecart.kosmosnimki.ru/rw/5/8/9.png', 'https://btilecart.kosmosnimki.ru/rw/5/8/9.png'],
  ['TF Outdoors', 1, 2, 3, `https://a.tile.thunderforest.com/outdoors/3/1/2.png?apikey=${KEY1}`, `https://c.tile.thunderforest.com/outdoors/3/1/2.png?apikey=${KEY1}`],
  ['TF Transport', 2, 3, 3, `https://a.tile.thunderforest.com/transport/3/2/3.png?apikey=${KEY1}`, `https://c.tile.thunderforest.com/transport/3/2/3.png?apikey=${KEY1}`],
  ['TF Велосипед', 0, 0, 1, `https://a.tile.thunderforest.com/cycle/1/0/0.png?apikey=${KEY1}`, `https://c.tile.thunderforest.com/cycle/1/0/0.png?apikey=${KEY1}`],
  ['LoMaps', 1, 3, 3, `https://a.tile.thunderforest.com/locus-4za/3/1/3.png?apikey=${KEY2}`, `https://c.tile.thunderforest.com/locus-4za/3/1/3.png?apikey=${KEY2}`],
  ['MTB Map', 10, 11, 5, 'http://tile.mtbmap.cz/mtbmap_tiles/5/10/11.png'],
  ['Michelin', 3, 4, 5, 'https://map3.viamichelin.com/map/mapdirect?map=viamichelin&z=5&x=3&y=4&format=png&version=201901161110&layer=background&locale=default&cs=1&protocol=https'],
  // Rows counted from the south on these servers.
  ['ГГЦ 250м', 1, 0, 1, 'https://tiles.nakarte.me/ggc250/1/1/1'],
  ['ГГЦ 500м', 5, 2, 3, 'https://tiles.nakarte.me/ggc500/3/5/5'],
  ['ГГЦ 1км', 100, 30, 8, 'https://tiles.nakarte.me/ggc1000/8/100/225'],
  ['ГГЦ 2км', 2470, 1280, 12, 'https://tiles.nakarte.me/ggc2000/12/2470/2815'],
  ['Генштаб 250м', 0, 0, 0, 'https://tiles.nakarte.me/topo001m/0/0/0'],
  ['OSM GPS треки', 5, 6, 7, 'https://a.gps-tile.openstreetmap.org/lines/7/5/6.png', 'https://c.gps-tile.openstreetmap.org/lines/7/5/6.png'],
  ['Hiking тропы', 5, 6, 7, 'https://tile.waymarkedtrails.org/hiking/7/5/6.png'],
  ['MTB тропы', 5, 6, 7, 'https://tile.waymarkedtrails.org/mtb/7/5/6.png'],
  ['ESRI транспорт', 5, 6, 7, 'https://server.arcgisonline.com/ArcGIS/rest/services/Reference/World_Transportation/MapServer/tile/7/6/5'],
  ['Windy рельеф', 5, 6, 7, 'https://tiles.windy.com/tiles/v8.1/darkmap/7/5/6.png'],
  ['Горнолыжные трассы', 5, 6, 7, 'https://tiles.opensnowmap.org/pistes/7/5/6.png'],
  ['Лыжные трассы', 5, 6, 7, 'https://tiles.opensnowmap.org/piste/7/5/6.png'],
  ['Wikimapia', 5, 6, 7, `${MAKER}/tiles/wikimapia_hybrid/7/5/6`],
  ['Bing дороги', 6, 9, 4, 'https://ecn.t0.tiles.virtualearth.net/tiles/r2112?g=14000&mkt=ru-RU&shading=hill'],
];

test('one sample tile of each built-in label', () => {
  assert.equal(new Set(BUILT_IN.map((r) => r[0])).size, 37);
  for (const [label, x, y, z, low, high = low] of BUILT_IN) {
    assert.equal(getTileUrl(label, x, y, z, { config, random: first }), low, label);
    assert.equal(getTileUrl(label, x, y, z, { config, random: last }), high, label);
  }
});

test('the subdomain is drawn for every request, not by the tile', () => {
  const seen = new Set();
  for (let i = 0; i < 200; i++) seen.add(new URL(getTileUrl('OpenStreetMap', 1, 1, 3, { config })).hostname);
  assert.deepEqual([...seen].sort(), ['a.tile.openstreetmap.org', 'b.tile.openstreetmap.org', 'c.tile.openstreetmap.org']);
});

test('unknown labels and services without a host have no URL', () => {
  assert.equal(getTileUrl('Нет такой', 1, 1, 1, { config }), null);
  assert.equal(getTileUrl('Wikimapia', 1, 1, 1, { config: CONFIG }), null);
  assert.equal(getTileUrl('OpenStreetMap', 1, 1, 1, { config: { tileHosts: {} } }), null);
});

test('catalog entries: base before overlay, before the built-in row; {s}, TMS', () => {
  const catalog = {
    base: [
      { label: 'OpenStreetMap', url: 'http://cat.test/{s}/{z}/{x}/{y}.png', subdomains: 'xyz', tms: false },
      { label: 'Снизу', url: 'http://cat.test/tms/{z}/{x}/{y}.png', subdomains: '', tms: true },
      { label: 'Без s', url: 'http://cat.test/{s}/{z}/{x}/{y}', subdomains: '', tms: false },
      { label: 'Общее', url: 'http://base.test/{z}/{x}/{y}', subdomains: '', tms: false },
    ],
    overlays: [
      { label: 'Общее', url: 'http://overlay.test/{z}/{x}/{y}', subdomains: '', tms: false },
      { label: 'Через сервер', url: `${MAKER}/p/{z}/{x}/{y}`, proxy: `${MAKER}/p/{z}/{x}/{y}`, subdomains: 'ab', tms: false },
    ],
  };
  const at = (label, random = first) => getTileUrl(label, 3, 1, 2, { catalog, config, random });
  assert.equal(at('OpenStreetMap'), 'http://cat.test/x/2/3/1.png');
  assert.equal(at('OpenStreetMap', last), 'http://cat.test/z/2/3/1.png');
  assert.equal(at('Снизу'), 'http://cat.test/tms/2/3/2.png');
  assert.equal(at('Без s'), 'http://cat.test/{s}/2/3/1', 'no subdomains listed: the placeholder stays');
  assert.equal(at('Общее'), 'http://base.test/2/3/1');
  assert.equal(at('Через сервер'), `${MAKER}/p/2/3/1`, 'a template without {s} is used unchanged');
  assert.equal(at('Спутник Bing'), 'https://ecn.t0.tiles.virtualearth.net/tiles/a13?g=14000', 'not in the catalog: built in');
});

test('a layer of "Мои карты": its own template, its subdomains or "abc", TMS rows flipped', () => {
  const cases = [
    [{ url: 'https://{s}.mine.test/{z}/{x}/{y}.png', subdomains: 'pq' }, first, 'https://p.mine.test/2/3/1.png'],
    [{ url: 'https://{s}.mine.test/{z}/{x}/{y}.png' }, last, 'https://c.mine.test/2/3/1.png'],
    [{ url: ' https://mine.test/{z}/{x}/{y} ', tms: true }, first, 'https://mine.test/2/3/2'],
    [null, first, null],
  ];
  for (const [record, random, want] of cases) assert.equal(customLayerUrl(record, 3, 1, 2, random), want, JSON.stringify(record));
});
