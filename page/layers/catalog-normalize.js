// The remote tile catalog as the page keeps it (`store.tileCatalog`): the fetched document
// with `base` and `overlays` replaced by lists of entries of this form, in the same order:
//
//   key        `key`, else `id`                     (the hidden list's key)
//   label      `label`, else `name`                 (display name and identity)
//   url        the maker's tile server followed by `proxy` when the entry names one,
//              else `url`
//   subdomains `subdomains`, else ""                (the characters {s} takes)
//   tms        `url_type` is "tms" or `tms` is true (rows count from the south)
//   maxZoom    `maxZoom`, else `maxzoom`, else 18   (0 counts as not given)
//   opacity    `opacity` when given (0..1)
//   proxy      the same address as `url` when the entry names a proxy path
//
// Other members are kept on the document and ignored on the entries.

export const CATALOG_DEFAULT_MAX_ZOOM = 18;

const given = (v) => v !== undefined && v !== null && v !== '';
const first = (...values) => values.find(given);
const text = (v) => (given(v) ? String(v) : '');

function zoomOf(raw) {
  const z = Math.trunc(Number(first(raw.maxZoom || undefined, raw.maxzoom || undefined)));
  return Number.isFinite(z) && z > 0 ? z : CATALOG_DEFAULT_MAX_ZOOM;
}

function opacityOf(raw) {
  const o = Number(raw.opacity);
  return given(raw.opacity) && Number.isFinite(o) ? Math.min(1, Math.max(0, o)) : undefined;
}

// Text as the catalog gives it; a list of one-character texts counts as their sequence.
function subdomainsOf(v) {
  if (typeof v === 'string') return v;
  return Array.isArray(v) && v.every((c) => typeof c === 'string') ? v.join('') : '';
}

// makerTileServer: "http://host:9222", the base of every proxy path ("" when not set up:
// a proxied entry then has no address and requests nothing).
export function catalogEntry(raw, makerTileServer = '') {
  const base = String(makerTileServer || '').trim().replace(/\/+$/, '');
  const proxy = given(raw.proxy) ? (base ? base + String(raw.proxy) : '') : null;
  const entry = {
    key: text(first(raw.key, raw.id)),
    label: text(first(raw.label, raw.name)),
    url: proxy !== null ? proxy : text(raw.url),
    subdomains: subdomainsOf(raw.subdomains),
    tms: raw.url_type === 'tms' || raw.tms === true,
    maxZoom: zoomOf(raw),
  };
  const opacity = opacityOf(raw);
  if (opacity !== undefined) entry.opacity = opacity;
  if (proxy !== null) entry.proxy = proxy;
  return entry;
}

const isRecord = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

// Whether a fetched document has the catalog's form: an object whose `base` and
// `overlays`, when present, are lists. Anything else counts as a failed fetch.
export function isCatalogDocument(doc) {
  return isRecord(doc) && ['base', 'overlays'].every((k) => doc[k] === undefined || Array.isArray(doc[k]));
}

// The document with its lists normalised; elements that are not objects are left out.
export function normalizeCatalog(doc, makerTileServer = '') {
  const out = { ...doc };
  for (const k of ['base', 'overlays']) {
    if (Array.isArray(doc[k])) out[k] = doc[k].filter(isRecord).map((raw) => catalogEntry(raw, makerTileServer));
  }
  return out;
}
