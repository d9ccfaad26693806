// The built-in overlays the download can address, in the row shape of the base-layer
// rows (layers/catalog.js) that tile-url.js reads. Stand-in until the layer feature's
// own overlay table is there: switch the import in tile-address.js to it then and
// delete this file. "Wikimapia" comes from the maker's tile server (`makerTileServer`).
const ABC = ['a', 'b', 'c'];
export const MAKER_TILE_SERVER = 'makerTileServer';

const ROWS = [
  { label: 'OSM GPS треки', service: 'osmGpsTraces', path: '/lines/{z}/{x}/{y}.png', subdomains: ABC },
  { label: 'Hiking тропы', service: 'waymarkedTrails', path: '/hiking/{z}/{x}/{y}.png' },
  { label: 'MTB тропы', service: 'waymarkedTrails', path: '/mtb/{z}/{x}/{y}.png' },
  { label: 'ESRI транспорт', service: 'esri', path: '/ArcGIS/rest/services/Reference/World_Transportation/MapServer/tile/{z}/{y}/{x}' },
  { label: 'Wikimapia', service: MAKER_TILE_SERVER, path: '/tiles/wikimapia_hybrid/{z}/{x}/{y}' },
  { label: 'Windy рельеф', service: 'windy', path: '/tiles/v8.1/darkmap/{z}/{x}/{y}.png' },
  { label: 'Горнолыжные трассы', service: 'openSnowMap', path: '/pistes/{z}/{x}/{y}.png' },
  { label: 'Лыжные трассы', service: 'openSnowMap', path: '/piste/{z}/{x}/{y}.png' },
  { label: 'Bing дороги', kind: 'quadkey', service: 'bing', path: '/tiles/r{q}?g=14000&mkt=ru-RU&shading=hill' },
];

const SOURCES = ROWS.map((row) => Object.freeze({
  kind: 'plain', layers: null, subdomains: [], tms: false, apiKey: null, ...row, name: row.label,
}));

export function findOverlaySource(label) {
  return SOURCES.find((s) => s.label === label) || null;
}
