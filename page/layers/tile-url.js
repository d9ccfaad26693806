// Tile addressing of the built-in rows (catalog.js, overlay-sources.js). A request URL is the configured
// host of the row's service followed by the row's path and query:
//
//   config.tileHosts[service]  "scheme://host[:port][/prefix]", no trailing slash;
//                              may hold {s} where the service tells its hosts apart
//   config.makerTileServer     the same, for the rows of the maker's tile server
//   config.tileKeys[apiKey]    the Thunderforest keys, appended as "?apikey=" + key
//
// A service without a usable host gives an empty URL: the tile is not requested, and
// no made-up host is ever contacted. A key that is not configured still gives a URL;
// the service then refuses its tiles.
import { sourceLayers } from './catalog.js';

// Rows of this service are served by the maker's own tile server (`makerTileServer`).
export const MAKER_TILE_SERVER = 'makerTileServer';

// The configured host of a service, or "" when it is missing or not an http(s) address.
function hostFor(service, config) {
  const hosts = (config && config.tileHosts) || {};
  const host = service === MAKER_TILE_SERVER ? config && config.makerTileServer : hosts[service];
  if (typeof host !== 'string') return '';
  const trimmed = host.trim().replace(/\/+$/, '');
  return /^https?:\/\/[^\s/?#]+(\/[^\s?#]*)?$/i.test(trimmed) ? trimmed : '';
}

// The configured value of a tile-service key, "" when unset.
function keyFor(name, config) {
  const keys = (config && config.tileKeys) || {};
  return typeof keys[name] === 'string' ? keys[name].trim() : '';
}

// Bing Maps tile-system quadkey: one digit per zoom level, from the top level down;
// each digit is bit (i - 1) of x plus twice bit (i - 1) of y. Zoom 0 gives "".
export function bingQuadKey(x, y, z) {
  let key = '';
  for (let i = z; i > 0; i--) {
    const mask = 2 ** (i - 1);
    let digit = 0;
    if (Math.floor(x / mask) % 2 === 1) digit += 1;
    if (Math.floor(y / mask) % 2 === 1) digit += 2;
    key += digit;
  }
  return key;
}

// The value {s} takes for a tile: chosen by column and row, so a tile always comes from
// the same host.
function subdomainAt(subdomains, x, y) {
  return subdomains[Math.abs(x + y) % subdomains.length];
}

function templateFor(source, layer, config) {
  const host = hostFor(layer.service, config);
  // A {s} in the host of a service whose rows have no subdomains could never be filled.
  if (!host || (host.includes('{s}') && !(source.subdomains || []).length)) return '';
  const keyQuery = source.apiKey ? `?apikey=${encodeURIComponent(keyFor(source.apiKey, config))}` : '';
  return host + layer.path + keyQuery;
}

// The URL templates of a row, bottom first (two for the "group" kind), with the
// placeholders {s} {x} {y} {z} and, for quadkey rows, {q} still in place. An entry is
// "" when its service has no usable host.
export function tileTemplates(source, config) {
  return sourceLayers(source).map((layer) => templateFor(source, layer, config));
}

// The request URL of tile (x, y, z) from one of the row's templates: what the map's tile
// layer asks for (base-layer.js), with x wrapped around the world and z the zoom of the
// tiles drawn. Quadkey rows: the first {q} becomes the tile's quadkey. Other rows: {s}
// (when the row has subdomains), {x}, {y} (counted from the south on TMS rows), {z}.
export function fillTemplate(source, template, x, y, z) {
  if (!template) return '';
  if (source.kind === 'quadkey') return template.replace('{q}', bingQuadKey(x, y, z));
  const row = source.tms ? 2 ** z - 1 - y : y;
  let url = template;
  const subdomains = source.subdomains || [];
  if (subdomains.length) url = url.replace(/\{s\}/g, subdomainAt(subdomains, x, y));
  return url.replace(/\{x\}/g, String(x)).replace(/\{y\}/g, String(row)).replace(/\{z\}/g, String(z));
}
