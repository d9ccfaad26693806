// The request URL of one tile of the download, by layer label: a catalog entry first
// (base, then overlay), else a built-in layer. Unlike the map, which keeps a tile on
// one host, the download picks the subdomain at random for every request. Rows stay as
// the download stores them (from the north); TMS sources are asked for the flipped row.
import { findTileSource } from '../layers/catalog.js';
import { fillTemplate, tileTemplates } from '../layers/tile-url.js';
import { findOverlaySource } from '../layers/overlay-sources.js';

const pick = (items, random) => items[Math.floor(random() * items.length) % items.length];

function catalogEntry(catalog, label) {
  for (const list of [catalog && catalog.base, catalog && catalog.overlays]) {
    const found = Array.isArray(list) ? list.find((e) => e && e.label === label) : null;
    if (found) return found;
  }
  return null;
}

// An entry's template as a one-template plain row; {s} only when the entry lists
// subdomains (else it stays and the request fails).
function entryUrl(entry, x, y, z, random) {
  const template = entry.proxy || entry.url || '';
  const chars = String(entry.subdomains || '').split('');
  const subdomains = chars.length && template.includes('{s}') ? [pick(chars, random)] : [];
  return fillTemplate({ kind: 'plain', tms: !!entry.tms, subdomains }, template, x, y, z);
}

// The bottom template of a built-in row: for a pair ("Яндекс Гибрид") that is the
// satellite layer; the labels drawn over it are not downloaded.
function builtInUrl(source, cfg, x, y, z, random) {
  const [template] = tileTemplates(source, cfg);
  const subdomains = source.subdomains.length ? [pick(source.subdomains, random)] : [];
  return fillTemplate({ ...source, subdomains }, template, x, y, z);
}

// A layer of "Мои карты" ({ url, tms, subdomains }): its own template, "abc" when it names no
// subdomains, as the map shows it.
export function customLayerUrl(record, x, y, z, random = Math.random) {
  if (!record || typeof record.url !== 'string') return null;
  return entryUrl({ url: record.url.trim(), tms: !!record.tms, subdomains: record.subdomains || 'abc' }, x, y, z, random) || null;
}

// The URL, or null for a label in neither place (or a service without a host).
export function getTileUrl(layerName, x, y, z, { catalog = null, config = {}, random = Math.random } = {}) {
  const entry = catalogEntry(catalog, layerName);
  if (entry) return entryUrl(entry, x, y, z, random) || null;
  const source = findTileSource(layerName) || findOverlaySource(layerName);
  if (!source) return null;
  return builtInUrl(source, config, x, y, z, random) || null;
}
