// Tile addressing of the built-in rows (catalog.js). A request URL is the configured
// host of the row's service followed by the row's path and query:
//
//   config.tileHosts[service]  "scheme://host[:port][/prefix]", no trailing slash;
//                              may hold {s} where the service tells its hosts apart
//   config.tileKeys[apiKey]    the Thunderforest keys, appended as "?apikey=" + key
//
// A service without a usable host gives an empty URL: the tile is not requested, and
// no made-up host is ever contacted. A key that is not configured still gives a URL;
// the service then refuses its tiles.
import { sourceLayers } from './catalog.js';

// The configured host of a service, or "" when it is missing or not an http(s) address.
export function hostFor(service, config) {
  const hosts = (config && config.tileHosts) || {};
  const host = hosts[service];
  if (typeof host !== 'string') return '';
  const trimmed = host.trim().replace(/\/+$/, '');
  return /^https?:\/\/[^\s/?#]+(\/[^\s?#]*)?$/i.test(trimmed) ? trimmed : '';
}

// The configured value of a tile-service key, "" when unset.
export function keyFor(name, config) {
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

// Row number in the address of a TMS row: counted from the south.
export function tmsRow(y, z) {
  return 2 ** z - 1 - y;
}

// The value {s} takes for a tile: chosen by column and row, so a tile always comes
// from the same host. "" for a row without subdomains.
export function subdomainFor(source, x, y) {
  const list = source.subdomains || [];
  return list.length ? list[Math.abs(x + y) % list.length] : '';
}

// The zoom whose tiles are requested at a view zoom: above maxNativeZoom the tiles of
// maxNativeZoom are shown enlarged.
export function requestZoom(source, viewZoom) {
  return Math.min(viewZoom, source.maxNativeZoom);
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

// Fills one template for tile (x, y, z). Quadkey rows: only the first {q} is filled.
// Other rows: {s} (when the row has subdomains), {x}, {y} (the TMS row when flipped), {z}.
// `subdomain` overrides the column-and-row choice (the offline download picks its own).
export function fillTemplate(source, template, x, y, z, subdomain) {
  if (!template) return '';
  if (source.kind === 'quadkey') return template.replace('{q}', bingQuadKey(x, y, z));
  const row = source.tms ? tmsRow(y, z) : y;
  let url = template;
  if ((source.subdomains || []).length) {
    url = url.replace(/\{s\}/g, subdomain ?? subdomainFor(source, x, y));
  }
  return url.replace(/\{x\}/g, String(x)).replace(/\{y\}/g, String(row)).replace(/\{z\}/g, String(z));
}

// The request URLs of tile (x, y, z) of a row, bottom first; "" where no host is set.
export function tileUrls(source, x, y, z, config, options = {}) {
  return tileTemplates(source, config).map((t) => fillTemplate(source, t, x, y, z, options.subdomain));
}

// The request URL of tile (x, y, z): for the two-layer group the bottom (satellite) layer.
export function tileUrl(source, x, y, z, config, options = {}) {
  return tileUrls(source, x, y, z, config, options)[0];
}
