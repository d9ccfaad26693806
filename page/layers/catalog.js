// The built-in base layers: one row per layer, keyed by its name (the layer's identity
// everywhere: layer window, saved state, offline download). A row names the tile
// service it addresses; the host of each service comes from the installation
// configuration (`tileHosts`, see tile-url.js), so no host appears here. The order of
// the rows is the order of the layer window's fixed list.
//
// Row fields:
//   name           display name and identity
//   label          text shown in the layer window when it differs from the name
//   group          id of the layer window's group (see GROUP_HEADINGS)
//   emoji          the emoji the layer window's fixed list shows for the row
//   kind           'plain' (one template), 'quadkey' (Bing, {q} in the path),
//                  'group' (two plain templates drawn one over the other, in `layers`)
//   service, path  the tile service and the path and query after its host
//   layers         for kind 'group' only: [{ service, path }], bottom first
//   subdomains     the values {s} takes; empty when the host has no {s}
//   maxNativeZoom  highest zoom requested; above it these tiles are shown enlarged
//   maxZoom        highest zoom shown at all (22 for every built-in row)
//   tms            rows in the address count from the south
//   projection     'EPSG:3857' or 'EPSG:3395'
//   apiKey         name of the key in `tileKeys` appended as "?apikey=", or null

const ABC = ['a', 'b', 'c'];
const AB = ['a', 'b'];
const DIGITS_0_3 = ['0', '1', '2', '3'];
const DIGITS_1_4 = ['1', '2', '3', '4'];

const ROWS = [
  { name: 'OpenStreetMap', group: 'general', emoji: '🗺', service: 'osm', path: '/{z}/{x}/{y}.png', subdomains: ABC, maxNativeZoom: 19 },
  { name: 'OpenTopoMap', group: 'general', emoji: '🏔', service: 'openTopoMap', path: '/{z}/{x}/{y}.png', subdomains: ABC, maxNativeZoom: 17 },
  { name: 'CyclOSM', group: 'general', emoji: '🚴', service: 'cyclosm', path: '/cyclosm/{z}/{x}/{y}.png', subdomains: ABC, maxNativeZoom: 19 },
  { name: 'OSM Humanitarian', group: 'general', emoji: '🗺', service: 'osmHumanitarian', path: '/hot/{z}/{x}/{y}.png', subdomains: AB, maxNativeZoom: 19 },

  { name: 'Яндекс Схема', group: 'yandex', emoji: '🗺', service: 'yandexRenderer', path: '/tiles?l=map&x={x}&y={y}&z={z}&scale=1&lang=ru_RU', maxNativeZoom: 19, projection: 'EPSG:3395' },
  {
    name: 'Яндекс Гибрид', group: 'yandex', emoji: '🛰', kind: 'group', maxNativeZoom: 19, projection: 'EPSG:3395',
    layers: [
      { service: 'yandexSat', path: '/tiles?l=sat&x={x}&y={y}&z={z}&scale=1&lang=ru_RU' },
      { service: 'yandexRenderer', path: '/tiles?l=skl&x={x}&y={y}&z={z}&scale=1&lang=ru_RU' },
    ],
  },
  { name: 'Яндекс Спутник', group: 'yandex', emoji: '🛰', service: 'yandexSatNumbered', path: '/tiles?l=sat&x={x}&y={y}&z={z}&lang=ru_RU', subdomains: DIGITS_1_4, maxNativeZoom: 19 },
  { name: 'Космоснимки рельеф', label: 'Космоснимки', group: 'yandex', emoji: '🏔', service: 'kosmosnimki', path: '/rw/{z}/{x}/{y}.png', subdomains: AB, maxNativeZoom: 14 },

  { name: '2GIS', group: 'global', emoji: '🗺', service: '2gis', path: '/tiles?x={x}&y={y}&z={z}&v=1', maxNativeZoom: 18 },
  { name: 'Спутник Google', group: 'global', emoji: '🛰', service: 'google', path: '/vt/lyrs=s&x={x}&y={y}&z={z}', subdomains: DIGITS_0_3, maxNativeZoom: 20 },
  { name: 'Карты Google', group: 'global', emoji: '🗺', service: 'google', path: '/vt/lyrs=m&hl=ru&x={x}&y={y}&z={z}', subdomains: DIGITS_0_3, maxNativeZoom: 20 },
  { name: 'Рельеф Google', group: 'global', emoji: '🏔', service: 'google', path: '/vt/lyrs=t&hl=ru&x={x}&y={y}&z={z}', subdomains: DIGITS_0_3, maxNativeZoom: 20 },
  { name: 'Гибрид Google', group: 'global', emoji: '🛰', service: 'google', path: '/vt/lyrs=y&x={x}&y={y}&z={z}', subdomains: DIGITS_0_3, maxNativeZoom: 20 },
  { name: 'Спутник Bing', group: 'global', emoji: '🛰', kind: 'quadkey', service: 'bing', path: '/tiles/a{q}?g=14000', maxNativeZoom: 19 },
  { name: 'Гибрид Bing', group: 'global', emoji: '🛰', kind: 'quadkey', service: 'bing', path: '/tiles/h{q}?g=14000&mkt=ru-RU', maxNativeZoom: 19 },
  { name: 'Спутник ESRI', group: 'global', emoji: '🛰', service: 'esri', path: '/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}', maxNativeZoom: 18 },
  { name: 'ESRI Clarity', group: 'global', emoji: '🛰', service: 'esriClarity', path: '/arcgis/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}?blankTile=false', maxNativeZoom: 19 },

  { name: 'TF Outdoors', group: 'other', emoji: '🏔', service: 'thunderforest', path: '/outdoors/{z}/{x}/{y}.png', subdomains: ABC, maxNativeZoom: 22, apiKey: 'thunderforest1' },
  { name: 'LoMaps', group: 'other', emoji: '🗺', service: 'thunderforest', path: '/locus-4za/{z}/{x}/{y}.png', subdomains: ABC, maxNativeZoom: 22, apiKey: 'thunderforest2' },
  { name: 'TF Transport', group: 'other', emoji: '🗺', service: 'thunderforest', path: '/transport/{z}/{x}/{y}.png', subdomains: ABC, maxNativeZoom: 22, apiKey: 'thunderforest1' },
  { name: 'TF Велосипед', group: 'other', emoji: '🚴', service: 'thunderforest', path: '/cycle/{z}/{x}/{y}.png', subdomains: ABC, maxNativeZoom: 22, apiKey: 'thunderforest1' },
  { name: 'MTB Map', group: 'other', emoji: '🚵', service: 'mtbMap', path: '/mtbmap_tiles/{z}/{x}/{y}.png', maxNativeZoom: 18 },
  { name: 'Michelin', group: 'other', emoji: '🗺', service: 'michelin', path: '/map/mapdirect?map=viamichelin&z={z}&x={x}&y={y}&format=png&version=201901161110&layer=background&locale=default&cs=1&protocol=https', maxNativeZoom: 18 },

  { name: 'ГГЦ 250м', group: 'topo', emoji: '📋', service: 'nakarte', path: '/ggc250/{z}/{x}/{y}', maxNativeZoom: 15, tms: true },
  { name: 'ГГЦ 500м', group: 'topo', emoji: '📋', service: 'nakarte', path: '/ggc500/{z}/{x}/{y}', maxNativeZoom: 14, tms: true },
  { name: 'ГГЦ 1км', group: 'topo', emoji: '📋', service: 'nakarte', path: '/ggc1000/{z}/{x}/{y}', maxNativeZoom: 13, tms: true },
  { name: 'ГГЦ 2км', group: 'topo', emoji: '📋', service: 'nakarte', path: '/ggc2000/{z}/{x}/{y}', maxNativeZoom: 12, tms: true },
  { name: 'Генштаб 250м', group: 'topo', emoji: '🏔', service: 'nakarte', path: '/topo001m/{z}/{x}/{y}', maxNativeZoom: 15, tms: true },
];

function withDefaults(row) {
  return Object.freeze({
    label: row.name,
    kind: 'plain',
    service: null,
    path: null,
    layers: null,
    subdomains: [],
    maxZoom: 22,
    tms: false,
    projection: 'EPSG:3857',
    apiKey: null,
    ...row,
  });
}

export const TILE_SOURCES = Object.freeze(ROWS.map(withDefaults));

const BY_NAME = new Map(TILE_SOURCES.map((s) => [s.name, s]));

// The built-in row of that name, or null.
export function findTileSource(name) {
  return BY_NAME.get(name) || null;
}

// Names shown in the ellipsoidal Mercator projection (EPSG:3395).
export const yandexLayers = new Set(
  TILE_SOURCES.filter((s) => s.projection === 'EPSG:3395').map((s) => s.name));

// Resolution step 1 takes these four before any remote catalog entry of the same name.
export const ALWAYS_BUILT_IN = Object.freeze(['Яндекс Схема', 'Яндекс Гибрид', 'Спутник Bing', 'Гибрид Bing']);

// The templates of a row, bottom first: [{ service, path }].
export function sourceLayers(source) {
  return source.layers || [{ service: source.service, path: source.path }];
}

// Every service the built-in rows address; each needs a host in `tileHosts`.
export function catalogServices() {
  return [...new Set(TILE_SOURCES.flatMap((s) => sourceLayers(s).map((l) => l.service)))];
}

// Emoji by the first matching rule, letter case ignored.
const EMOJI_RULES = [
  [['спутник', 'гибрид'], '\u{1F6F0}'],
  [['ггц'], '\u{1F4CB}'],
  [['рельеф', 'topo', 'генштаб'], '\u{1F3D4}'],
  [['cycle', 'велосипед'], '\u{1F6B4}'],
  [['mtb'], '\u{1F6B5}'],
];
const DEFAULT_EMOJI = '\u{1F5FA}';

export function getLayerEmoji(name) {
  const text = String(name ?? '').toLowerCase();
  for (const [words, emoji] of EMOJI_RULES) {
    if (words.some((w) => text.includes(w))) return emoji;
  }
  return DEFAULT_EMOJI;
}

// The layer window's fixed list, in order. The topographic group's heading carries
// the site name of the service that serves those sheets, from its configured host.
const GROUP_HEADINGS = [
  ['general', null],
  ['yandex', 'Яндекс'],
  ['global', 'Google / Bing / ESRI'],
  ['other', 'Thunderforest / Прочие'],
  ['topo', 'ГГЦ / Генштаб'],
];
const TOPO_SITE_SERVICE = 'nakarte';

// The site name shown for a host: its host name, without a leading server label such
// as "tiles." when the name has more than two labels ("tiles.example.org" -> "example.org").
export function siteNameOfHost(host) {
  if (typeof host !== 'string' || !host) return '';
  let hostname;
  try {
    hostname = new URL(host.replace(/\{s\}/g, 'a')).hostname;
  } catch {
    return '';
  }
  const labels = hostname.split('.');
  const isAddress = /^[\d.]+$/.test(hostname) || hostname.startsWith('[');
  return !isAddress && labels.length > 2 ? labels.slice(1).join('.') : hostname;
}

// [{ id, heading, entries: [{ name, label, emoji }] }]; heading null for the untitled group.
export function layerGroups(config) {
  const hosts = (config && config.tileHosts) || {};
  return GROUP_HEADINGS.map(([id, heading]) => {
    let title = heading;
    if (id === 'topo') {
      const site = siteNameOfHost(hosts[TOPO_SITE_SERVICE]);
      if (site) title = `${heading} (${site})`;
    }
    const entries = TILE_SOURCES.filter((s) => s.group === id)
      .map((s) => ({ name: s.name, label: s.label, emoji: s.emoji }));
    return { id, heading: title, entries };
  });
}
