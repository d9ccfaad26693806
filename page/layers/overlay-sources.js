// The built-in overlays: semi-transparent tile layers drawn over the base layer, keyed by
// their label (the overlay's identity in the layer window and the offline download).
// Rows have the fields of the base-layer rows (catalog.js) that the address code reads,
// plus `opacity`, the default opacity from 0 to 1. Every row shows nothing above its
// maxZoom. Hosts come from the installation configuration like those of the base layers;
// "Wikimapia" is served by the maker's tile server (`makerTileServer`).
import { MAKER_TILE_SERVER } from './tile-url.js';

const ABC = ['a', 'b', 'c'];

const ROWS = [
  { label: 'OSM GPS треки', service: 'osmGpsTraces', path: '/lines/{z}/{x}/{y}.png', subdomains: ABC, opacity: 0.7 },
  { label: 'Hiking тропы', service: 'waymarkedTrails', path: '/hiking/{z}/{x}/{y}.png', opacity: 0.7 },
  { label: 'MTB тропы', service: 'waymarkedTrails', path: '/mtb/{z}/{x}/{y}.png', opacity: 0.7 },
  { label: 'ESRI транспорт', service: 'esri', path: '/ArcGIS/rest/services/Reference/World_Transportation/MapServer/tile/{z}/{y}/{x}', opacity: 1 },
  { label: 'Wikimapia', service: MAKER_TILE_SERVER, path: '/tiles/wikimapia_hybrid/{z}/{x}/{y}', opacity: 0.8 },
  { label: 'Windy рельеф', service: 'windy', path: '/tiles/v8.1/darkmap/{z}/{x}/{y}.png', opacity: 0.5 },
  { label: 'Горнолыжные трассы', service: 'openSnowMap', path: '/pistes/{z}/{x}/{y}.png', opacity: 0.9 },
  { label: 'Лыжные трассы', service: 'openSnowMap', path: '/piste/{z}/{x}/{y}.png', opacity: 0.9 },
  { label: 'Bing дороги', kind: 'quadkey', service: 'bing', path: '/tiles/r{q}?g=14000&mkt=ru-RU&shading=hill', maxZoom: 19, opacity: 0.7 },
];

function withDefaults(row) {
  const maxZoom = row.maxZoom || 18;
  return Object.freeze({
    kind: 'plain', layers: null, subdomains: [], tms: false, apiKey: null, ...row,
    name: row.label, maxZoom, maxNativeZoom: maxZoom,
  });
}

export const OVERLAY_SOURCES = Object.freeze(ROWS.map(withDefaults));

export function findOverlaySource(label) {
  return OVERLAY_SOURCES.find((s) => s.label === label) || null;
}

// The services of the overlays that take their host from `tileHosts`.
export function overlayServices() {
  return [...new Set(OVERLAY_SOURCES.map((s) => s.service).filter((s) => s !== MAKER_TILE_SERVER))];
}
