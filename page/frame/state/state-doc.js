// The persisted state document (AppState, version 1): reading a stored text, the rules
// every stored part shares (types, defaults, ids, points), and the rules of the frame's own
// parts (the map view, the settings). Each feature keeps the rules of its own part in its
// folder (stored-rules.js); page/state-document.js puts them together. No DOM, no storage.
//
// Reading is forgiving about single entries and strict about the whole: a text that is
// not JSON, not an object or not version 1 is refused; inside a version-1 document an
// entry that cannot become a record (no object, no finite position) is skipped and
// counted, and every other value is checked by type (text, finite number, list) and falls
// back to the default of its field, so that no stored value of a wrong type reaches the
// records (an object named as a text would throw when the page formats it). Such a value
// is counted too: the document then no longer matches what the next save writes.
import { SETTINGS, settingValue, isChoice } from '../settings-model.js';

export const STATE_VERSION = 1;
export const DEFAULT_SOURCE = 'desktop';

const COLOUR_RE = /^#[0-9a-fA-F]{6}$/;

export const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
export const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
export const isPositiveInt = (v) => Number.isInteger(v) && v >= 1;
export const listOf = (v) => (Array.isArray(v) ? v : []);
// A stored text: a string as it is, a finite number as its digits, anything else the fallback.
export const textOr = (v, fallback) => (typeof v === 'string' ? v : isNum(v) ? String(v) : fallback);
export const sourceOf = (r) => (r && r.source ? String(r.source) : DEFAULT_SOURCE);
export const syncedAtOf = (r) => (r && r.syncedAt != null ? r.syncedAt : null);
// Read back: a synchronisation time is a text or nothing.
export const readSyncedAt = (e) => (typeof e.syncedAt === 'string' ? e.syncedAt : null);

// ---------------------------------------------------------------- writing

// Points as plain {lat, lng}, whatever else the objects carry (Leaflet LatLngs, say).
export function writePoints(points) {
  const src = listOf(points);
  const out = new Array(src.length);
  for (let i = 0; i < src.length; i++) out[i] = { lat: src[i].lat, lng: src[i].lng };
  return out;
}

/** The stored settings from raw control values, each with its fallback. */
export function settingsForDocument(values) {
  const v = isObject(values) ? values : {};
  return Object.fromEntries(SETTINGS.map((s) => [s.key, settingValue(s, v[s.key])]));
}

/** The stored map view from { center: {lat, lng}, zoom, layer } (layer may be missing); undefined without one. */
export function writeMapView(map) {
  if (!map) return undefined;
  return {
    center: map.center ? { lat: map.center.lat, lng: map.center.lng } : undefined,
    zoom: map.zoom,
    layer: map.layer == null ? undefined : map.layer,
  };
}

// ---------------------------------------------------------------- reading

// The type a stored value needs to be used as it is. A missing field (or null) is normal
// for an older document and takes its default uncounted.
export const isText = (v) => typeof v === 'string' || isNum(v);
export const isString = (v) => typeof v === 'string';
export const isBool = (v) => typeof v === 'boolean';
export const wrongType = (v, ok) => v != null && !ok(v);
// The fields every synced line (track, route) has.
export const LINE_TYPES = { id: isNum, name: isText, color: isString, points: Array.isArray, source: isText, syncedAt: isString };

/** How many fields of an entry hold a value of a wrong type. */
export function wrongFields(e, types) {
  let n = 0;
  for (const key in types) if (wrongType(e[key], types[key])) n += 1;
  return n;
}

/** Whether a parsed value is a document this version reads. */
export const isAppState = (v) => isObject(v) && v.version === STATE_VERSION;

/**
 * Reads a stored text: { state } for a version-1 document, otherwise { reason } with
 * 'empty', 'not-json', 'not-object' or 'version' (and the parse error for 'not-json').
 */
export function parseStateText(text) {
  if (typeof text !== 'string' || text.trim() === '') return { reason: 'empty' };
  let v;
  try {
    v = JSON.parse(text);
  } catch (error) {
    return { reason: 'not-json', error };
  }
  if (!isObject(v)) return { reason: 'not-object' };
  if (v.version !== STATE_VERSION) return { reason: 'version', version: v.version };
  return { state: v };
}

// Ids as stored where they are whole numbers from 1 and not taken yet; the others
// (missing, broken, repeated) get fresh ones above every stored id, in document order.
export function assignIds(entries, key) {
  const used = new Set();
  let max = 0;
  for (const e of entries) if (isPositiveInt(e[key]) && e[key] > max) max = e[key];
  return entries.map((e) => {
    let id = e[key];
    if (!isPositiveInt(id) || used.has(id)) {
      max += 1;
      id = max;
    }
    used.add(id);
    return id;
  });
}

// A text setting (an address, a device path) is a line, never a document of its own.
const MAX_SETTING_TEXT = 200;
export const intInRange = (v, [lo, hi]) => (Number.isInteger(v) && v >= lo && v <= hi ? v : undefined);
export const colourOr = (v, fallback) => (typeof v === 'string' && v.trim() !== '' ? v : fallback);
export const isPosition = (p) => isObject(p) && isNum(p.lat) && isNum(p.lng);

/** The entries of a stored list that are objects; the others are counted as `kind` left out. */
export function objectsOf(list, kind, ctx) {
  return listOf(list).filter((e) => {
    if (!isObject(e)) ctx.skip(kind);
    return isObject(e);
  });
}

/** Valid stored settings by key, or null when the document has none. */
export function readSettings(settings) {
  if (!isObject(settings)) return null;
  const out = {};
  for (const s of SETTINGS) {
    const v = settings[s.key];
    if (v === undefined || v === null) continue;
    if (s.kind === 'color') {
      if (typeof v === 'string' && COLOUR_RE.test(v.trim())) out[s.key] = v.trim();
      continue;
    }
    if (s.kind === 'choice') {
      if (isChoice(s, v)) out[s.key] = v;
      continue;
    }
    if (s.kind === 'text') {
      if (typeof v === 'string') out[s.key] = v.trim().slice(0, MAX_SETTING_TEXT);
      continue;
    }
    const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
    if (!Number.isFinite(n)) continue;
    if (s.kind === 'radius' && n < 0) continue;
    out[s.key] = Math.trunc(n);
  }
  return out;
}

/** The stored view: { layer?, center?, zoom? }, or null when the document has none. */
export function readMap(map) {
  if (!isObject(map)) return null;
  const out = {};
  if (typeof map.layer === 'string' && map.layer !== '') out.layer = map.layer;
  const c = map.center;
  if (isObject(c) && isNum(c.lat) && isNum(c.lng) && isNum(map.zoom)) {
    out.center = { lat: c.lat, lng: c.lng };
    out.zoom = map.zoom;
  }
  return out;
}
