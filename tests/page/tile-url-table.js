// One sample tile per built-in layer and the exact URL(s) requested for it, bottom layer
// first, under the installation's default hosts with both Thunderforest keys set. Tile
// coordinates are the map's (rows from the north); subdomains (x + y) mod count; TMS rows
// 2^z - 1 - y. Checked against fillTemplate (tests/page) and against the requests the map
// really makes (tests/e2e/browser/layers-tile-requests.test.js).
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const DEFAULT_CONFIG = JSON.parse(readFileSync(
  fileURLToPath(new URL('../../config/kestrune.json', import.meta.url)), 'utf8'));

export const KEY1 = 'e4b2c9f0173a85de0b6c2f49d8a17e53';
export const KEY2 = 'b91f05ea3c7d28460fe1a93bc5d27e6a';
export const CONFIG = { ...DEFAULT_CONFIG, tileKeys: { thunderforest1: KEY1, thunderforest2: KEY2 } };

export const URL_TABLE = [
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

