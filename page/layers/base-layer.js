// Turns a layer name into a fresh Leaflet layer (`makeBaseLayer`). First match wins:
//   1. the four layers that are always built in ("Яндекс Схема", "Яндекс Гибрид",
//      "Спутник Bing", "Гибрид Bing"), whatever the remote catalog lists;
//   2. once the remote catalog is loaded (store.tileCatalog): its first base entry whose
//      label is the name;
//   3. the other built-in layers;
//   4. otherwise nothing (null).
// A new layer object is made at every call.
import { store } from '../store.js';
import { config } from '../host/config.js';
import { ALWAYS_BUILT_IN, findTileSource } from './catalog.js';
import { fillTemplate } from './tile-url.js';
import { tileLayerDefinitions } from './tile-layer-options.js';
import { CATALOG_DEFAULT_MAX_ZOOM } from './catalog-normalize.js';

export const MAX_ZOOM = 22;

let BuiltInTileLayer = null;
let BlankTileLayer = null;

// A built-in row's tile layer: every tile's address comes from fillTemplate, the same code
// the address table is tested with; Leaflet's own template filling is not used (it knows
// no quadkey). Columns arrive wrapped around the world, as for every other tile layer.
function builtInLayerClass(L) {
  if (!BuiltInTileLayer) {
    BuiltInTileLayer = L.TileLayer.extend({
      initialize(url, source, options) {
        this._source = source;
        L.TileLayer.prototype.initialize.call(this, url, options);
      },
      getTileUrl(coords) {
        return fillTemplate(this._source, this._url, coords.x, coords.y, this._getZoomForUrl());
      },
    });
  }
  return BuiltInTileLayer;
}

// A layer whose service has no tile host configured: it takes its place on the map and
// requests nothing (no made-up host is ever contacted).
function blankLayerClass(L) {
  if (!BlankTileLayer) {
    BlankTileLayer = L.GridLayer.extend({
      createTile() {
        return document.createElement('div');
      },
    });
  }
  return BlankTileLayer;
}

// One drawn layer of a built-in row; `extra` adds options (an overlay's pane and opacity).
export function drawnLayer(source, def, L, extra = {}) {
  if (def.missing) {
    console.warn(`Нет адреса сервера тайлов для службы "${def.service}" (карта "${source.name}")`);
    return new (blankLayerClass(L))({ maxZoom: def.options.maxZoom, ...extra });
  }
  return new (builtInLayerClass(L))(def.url, source, { ...def.options, ...extra });
}

// The built-in layer of a catalog row: one tile layer, or for the two-template row a
// group of two drawn one over the other (bottom first).
export function builtInBaseLayer(name, L = globalThis.L, cfg = config()) {
  const source = findTileSource(name);
  if (!source) return null;
  const layers = tileLayerDefinitions(source, cfg).map((def) => drawnLayer(source, def, L));
  return layers.length === 1 ? layers[0] : L.layerGroup(layers);
}

// Whether every template of a built-in row has a usable tile host.
export function hasTileHost(source, cfg = config()) {
  return tileLayerDefinitions(source, cfg).every((def) => !def.missing);
}

// The base entries of the remote catalog once it is loaded; a document whose `base` is
// not a list counts as no catalog.
export function catalogBaseEntries(catalog = store.tileCatalog) {
  return catalog && Array.isArray(catalog.base) ? catalog.base : [];
}

// Whether a tile template is a web address: no other scheme is ever requested.
export const isWebTemplate = (url) => typeof url === 'string' && /^https?:\/\/[^\s/?#]/i.test(url.trim());

// A plain tile layer from a template of the catalog or of the user (a catalog base entry
// by default; `options` for overlays and the user's layers). {s} takes the entry's
// subdomains, a, b, c when it lists none. A template that is not a web address, or none,
// gives a layer that requests nothing. A template may hold a placeholder Leaflet cannot
// fill; such tiles fail one by one instead of the whole layer stopping with an error.
export function templateLayer(entry, L, options = null) {
  const url = entry.proxy || entry.url || '';
  const opts = options || { maxNativeZoom: entry.maxZoom || CATALOG_DEFAULT_MAX_ZOOM, maxZoom: MAX_ZOOM };
  if (!isWebTemplate(url)) {
    console.warn(`Нет адреса тайлов http(s) для "${entry.label || entry.name}"`);
    return new (blankLayerClass(L))(opts);
  }
  const layer = L.tileLayer(url.trim(), {
    ...opts,
    subdomains: entry.subdomains || 'abc',
    tms: !!entry.tms,
  });
  const getTileUrl = layer.getTileUrl;
  layer.getTileUrl = function safeTileUrl(coords) {
    try {
      return getTileUrl.call(this, coords);
    } catch (e) {
      console.warn(`Каталог: адрес тайла не построен (${entry.label}):`, e.message);
      return '';
    }
  };
  return layer;
}

// Where a name resolves to: { builtIn: row } or { catalogEntry: entry }, or null.
export function resolveBaseLayer(name) {
  if (typeof name !== 'string' || !name) return null;
  if (!ALWAYS_BUILT_IN.includes(name)) {
    const entry = catalogBaseEntries().find((e) => e && e.label === name);
    if (entry) return { catalogEntry: entry };
  }
  const source = findTileSource(name);
  return source ? { builtIn: source } : null;
}

export function makeBaseLayer(name, L = globalThis.L) {
  const found = resolveBaseLayer(name);
  if (!found) return null;
  return found.catalogEntry ? templateLayer(found.catalogEntry, L) : builtInBaseLayer(name, L);
}
