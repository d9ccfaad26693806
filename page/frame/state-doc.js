// The persisted state document (AppState, version 1): building it from the plain
// collections and settings, and reading one back into a clean plan that the
// persistence controller turns into records and map objects. No DOM, no storage.
//
// Reading is forgiving about single entries and strict about the whole: a text that is
// not JSON, not an object or not version 1 is refused; inside a version-1 document an
// entry that cannot become a record (no object, no finite position) is skipped and
// counted, and every other value is checked by type (text, finite number, list) and falls
// back to the default of its field, so that no stored value of a wrong type reaches the
// records (an object named as a text would throw when the page formats it). Such a value
// is counted too: the document then no longer matches what the next save writes.
import { SETTINGS, settingValue, isChoice } from './settings-model.js';
import { garminToEmoji, isSymbolName, DEFAULT_ICON } from '../geodata/symbols.js';
import {
  DEFAULT_WAYPOINT_COLOR, trackColorForId, routeColorForId, resolveActiveSet,
  restoredWpCounter, restoredIdCounter, restoredSetIdCounter, waypointEleTime,
} from '../geodata/records.js';

export const STATE_VERSION = 1;
export const DEFAULT_SOURCE = 'desktop';

const TRACK_WIDTH_RANGE = [1, 8];
const TRACK_POINT_SIZE_RANGE = [0, 10];
const COLOUR_RE = /^#[0-9a-fA-F]{6}$/;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const isPositiveInt = (v) => Number.isInteger(v) && v >= 1;
const listOf = (v) => (Array.isArray(v) ? v : []);
// A stored text: a string as it is, a finite number as its digits, anything else the fallback.
const textOr = (v, fallback) => (typeof v === 'string' ? v : isNum(v) ? String(v) : fallback);
const sourceOf = (r) => (r && r.source ? String(r.source) : DEFAULT_SOURCE);
const syncedAtOf = (r) => (r && r.syncedAt != null ? r.syncedAt : null);
// Read back: a synchronisation time is a text or nothing.
const readSyncedAt = (e) => (typeof e.syncedAt === 'string' ? e.syncedAt : null);

// ---------------------------------------------------------------- writing

// Points as plain {lat, lng}, whatever else the objects carry (Leaflet LatLngs, say).
function writePoints(points) {
  const src = listOf(points);
  const out = new Array(src.length);
  for (let i = 0; i < src.length; i++) out[i] = { lat: src[i].lat, lng: src[i].lng };
  return out;
}

// Copies of the entries, so the document shares nothing with the live records.
function writePointsData(data) {
  const src = listOf(data);
  const out = new Array(src.length);
  for (let i = 0; i < src.length; i++) out[i] = isObject(src[i]) ? { ...src[i] } : {};
  return out;
}

/** The icon as written: a device symbol name becomes its symbol when the table has one. */
export const writtenIcon = (icon) => (isSymbolName(icon) ? garminToEmoji(icon) : icon);

function writeWaypoint(wp) {
  const e = { lat: wp.lat, lng: wp.lng, name: wp.name };
  if (wp.desc) e.desc = wp.desc;
  e.icon = writtenIcon(wp.icon);
  e.color = wp.color;
  e.radius = wp.radius;
  e.num = wp.num;
  if (wp.setId != null) e.setId = wp.setId;
  Object.assign(e, waypointEleTime(wp));
  e.source = sourceOf(wp);
  e.syncedAt = syncedAtOf(wp);
  return e;
}

function writeTrack(t) {
  return {
    id: t.id,
    name: t.name,
    color: t.color,
    width: t.width,
    pointSize: t.pointSize,
    points: writePoints(t.points),
    pointsData: writePointsData(t.pointsData),
    visible: t.visible !== false,
    source: sourceOf(t),
    syncedAt: syncedAtOf(t),
  };
}

function writeRoute(r) {
  return {
    id: r.id,
    name: r.name,
    color: r.color,
    points: writePoints(r.points),
    labels: Array.isArray(r.labels) ? r.labels.slice() : [],
    source: sourceOf(r),
    syncedAt: syncedAtOf(r),
  };
}

/** The stored settings from raw control values, each with its fallback. */
export function settingsForDocument(values) {
  const v = isObject(values) ? values : {};
  return Object.fromEntries(SETTINGS.map((s) => [s.key, settingValue(s, v[s.key])]));
}

/**
 * A new AppState from the page's plain data:
 *   map       { center: {lat, lng}, zoom, layer }   (layer may be missing)
 *   data      the collections and counters (the store's field names)
 *   settings  raw values by setting key
 * A track being drawn for the first time (isNew) is left out; a route being built is kept.
 */
export function buildAppState({ map, data, settings }) {
  const d = data || {};
  const doc = { version: STATE_VERSION };
  if (map) {
    doc.map = {
      center: map.center ? { lat: map.center.lat, lng: map.center.lng } : undefined,
      zoom: map.zoom,
      layer: map.layer == null ? undefined : map.layer,
    };
  }
  doc.counters = {
    wpCounter: d.wpCounter,
    trackIdCounter: d.trackIdCounter,
    routeIdCounter: d.routeIdCounter,
    waypointSetIdCounter: d.waypointSetIdCounter,
  };
  doc.waypointSets = listOf(d.waypointSets).map((s) => ({ id: s.id, name: s.name, visible: s.visible !== false }));
  doc.activeSetId = d.activeSetId == null ? null : d.activeSetId;
  doc.waypoints = listOf(d.waypoints).map(writeWaypoint);
  doc.tracks = listOf(d.tracks).filter((t) => !t.isNew).map(writeTrack);
  doc.routes = listOf(d.routes).map(writeRoute);
  doc.settings = settingsForDocument(settings);
  doc.gpxFiles = listOf(d.importedGpxFiles).map((f) => ({
    name: f.name, content: f.content, importedAt: f.importedAt, source: sourceOf(f), syncedAt: syncedAtOf(f),
  }));
  return doc;
}

// ---------------------------------------------------------------- reading

// The type a stored value needs to be used as it is. A missing field (or null) is normal
// for an older document and takes its default uncounted.
const isText = (v) => typeof v === 'string' || isNum(v);
const isString = (v) => typeof v === 'string';
const isBool = (v) => typeof v === 'boolean';
const SET_TYPES = { name: isText, visible: isBool };
const WAYPOINT_TYPES = {
  name: isText, desc: isText, icon: isText, color: isString, radius: isNum, num: isNum, setId: isNum,
  ele: isNum, time: isString, source: isText, syncedAt: isString,
};
const LINE_TYPES = { id: isNum, name: isText, color: isString, points: Array.isArray, source: isText, syncedAt: isString };
const TRACK_TYPES = { ...LINE_TYPES, width: isNum, pointSize: isNum, visible: isBool, pointsData: Array.isArray };
const ROUTE_TYPES = { ...LINE_TYPES, labels: Array.isArray };
const GPX_TYPES = { name: isText, importedAt: isString, source: isText, syncedAt: isString };
const wrongType = (v, ok) => v != null && !ok(v);

// How many fields of an entry hold a value of a wrong type.
function wrongFields(e, types) {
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

// The fields of a track point's data by type; a field of another type, or one the page
// does not know, is left out of the entry.
const POINT_DATA_FIELDS = new Map([
  ['time', 'text'], ['name', 'text'], ['desc', 'text'],
  ['ele', 'number'], ['speed', 'number'], ['course', 'number'], ['sat', 'number'], ['hdop', 'number'],
  ['vdop', 'number'], ['pdop', 'number'], ['hr', 'number'], ['cad', 'number'], ['temp', 'number'], ['power', 'number'],
]);

// `tally.wrong` counts the known fields (and entries) of a wrong type that are left out.
function readPointData(e, tally) {
  const out = {};
  if (!isObject(e)) {
    if (e != null) tally.wrong += 1;
    return out;
  }
  for (const key in e) {
    const kind = POINT_DATA_FIELDS.get(key);
    const v = e[key];
    if (kind === 'number' ? isNum(v) : kind === 'text' && typeof v === 'string') out[key] = v;
    else if (kind && v != null) tally.wrong += 1;
  }
  return out;
}

// Valid points kept with their data entries; a point without a finite position goes,
// and so does the entry at its index.
function readPoints(points, data) {
  const src = listOf(points);
  const dataSrc = data === undefined ? null : listOf(data);
  const outPoints = [];
  const outData = [];
  let dropped = 0;
  const tally = { wrong: 0 };
  for (let i = 0; i < src.length; i++) {
    const p = src[i];
    const ok = isObject(p) && isNum(p.lat) && isNum(p.lng);
    if (!ok) {
      dropped += 1;
      continue;
    }
    outPoints.push({ lat: p.lat, lng: p.lng });
    if (dataSrc && i < dataSrc.length) outData.push(readPointData(dataSrc[i], tally));
  }
  // Entries beyond the points belong to no point: they are not kept.
  return { points: outPoints, data: outData, dropped, wrong: tally.wrong };
}

// Ids as stored where they are whole numbers from 1 and not taken yet; the others
// (missing, broken, repeated) get fresh ones above every stored id, in document order.
function assignIds(entries, key) {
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
const intInRange = (v, [lo, hi]) => (Number.isInteger(v) && v >= lo && v <= hi ? v : undefined);
const colourOr = (v, fallback) => (typeof v === 'string' && v.trim() !== '' ? v : fallback);

function readSettings(settings) {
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

function readMap(map) {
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

/**
 * A clean plan for applying a document (never throws for an object; callers refuse
 * non-objects). `current` holds the values that a document may leave unchanged:
 * { waypointSetIdCounter, activeSetId }; `now` is the ISO time for a kept file that
 * carries no import time.
 *
 * sets        [{ id, name, visible }]  in document order, first of a repeated id wins
 * activeSetId the active set after applying (unchanged when the document has no sets)
 * waypoints   records without map objects, each with `setId` and `inSet` (whether a
 *             restored set holds it) and `show` (false for a member of a hidden set)
 * tracks      [{ id, points, pointsData, name, color, width, pointSize, visible, source, syncedAt }]
 * routes      [{ id, points, labels, name, color, source, syncedAt }]
 * counters    the four counters after applying, never at or below an id in use
 * settings    valid stored settings by key, or null when the document has none
 * gpxFiles    kept GPX files
 * map         { layer?, center?, zoom? } or null
 * skipped     counts of entries left out, by kind
 * repaired    how many stored values of a wrong type took their field's default
 */
export function planStateApply(doc, current = {}, now = new Date(0).toISOString()) {
  const d = isObject(doc) ? doc : {};
  const counters = isObject(d.counters) ? d.counters : {};
  const skipped = { waypointSets: 0, waypoints: 0, tracks: 0, routes: 0, gpxFiles: 0, points: 0 };
  let repaired = wrongType(d.activeSetId, isNum) ? 1 : 0;

  // Sets: a set needs a whole id from 1; a repeated id names the first set of that id.
  const sets = [];
  const setIds = new Set();
  for (const e of listOf(d.waypointSets)) {
    if (!isObject(e) || !isPositiveInt(e.id) || setIds.has(e.id)) {
      skipped.waypointSets += 1;
      continue;
    }
    setIds.add(e.id);
    repaired += wrongFields(e, SET_TYPES);
    sets.push({ id: e.id, name: textOr(e.name, '') || 'Набор ' + e.id, visible: e.visible !== false });
  }
  let activeSetId = current.activeSetId === undefined ? null : current.activeSetId;
  if (sets.length) {
    const wanted = isNum(d.activeSetId) && d.activeSetId !== 0 ? d.activeSetId : null;
    activeSetId = resolveActiveSet(sets, wanted).activeSetId;
  }
  const hiddenSets = new Set(sets.filter((s) => !s.visible).map((s) => s.id));

  // Waypoints: a position is required; a missing number comes after the highest one.
  const wpEntries = listOf(d.waypoints).filter((e) => {
    const ok = isObject(e) && isNum(e.lat) && isNum(e.lng);
    if (!ok) skipped.waypoints += 1;
    return ok;
  });
  let maxNum = 0;
  for (const e of wpEntries) if (isPositiveInt(e.num) && e.num > maxNum) maxNum = e.num;
  const waypoints = wpEntries.map((e) => {
    repaired += wrongFields(e, WAYPOINT_TYPES);
    const num = isPositiveInt(e.num) ? e.num : ++maxNum;
    // A set id that is no whole number from 1 names no set.
    const setId = isPositiveInt(e.setId) ? e.setId : null;
    const inSet = setId !== null && setIds.has(setId);
    return {
      record: {
        name: textOr(e.name, 'wp' + num),
        desc: textOr(e.desc, ''),
        icon: textOr(e.icon, '') || DEFAULT_ICON,
        color: colourOr(e.color, DEFAULT_WAYPOINT_COLOR),
        radius: isNum(e.radius) && e.radius > 0 ? e.radius : 0,
        lat: e.lat,
        lng: e.lng,
        num,
        setId,
        ...waypointEleTime(e),
        source: textOr(e.source, '') || DEFAULT_SOURCE,
        syncedAt: readSyncedAt(e),
      },
      inSet,
      show: !(inSet && hiddenSets.has(setId)),
    };
  });

  // Tracks and routes: entries that are objects; points without a position are dropped.
  const objectsOf = (list, kind) => listOf(list).filter((e) => {
    if (!isObject(e)) skipped[kind] += 1;
    return isObject(e);
  });
  const trackEntries = objectsOf(d.tracks, 'tracks');
  const trackIds = assignIds(trackEntries, 'id');
  const tracks = trackEntries.map((e, i) => {
    const id = trackIds[i];
    const { points, data, dropped, wrong } = readPoints(e.points, e.pointsData);
    skipped.points += dropped;
    repaired += wrongFields(e, TRACK_TYPES) + wrong;
    return {
      id,
      points,
      pointsData: data,
      name: textOr(e.name, '') || 'Трек ' + id,
      color: colourOr(e.color, trackColorForId(id)),
      width: intInRange(e.width, TRACK_WIDTH_RANGE),
      pointSize: intInRange(e.pointSize, TRACK_POINT_SIZE_RANGE),
      visible: e.visible !== false,
      source: textOr(e.source, '') || DEFAULT_SOURCE,
      syncedAt: readSyncedAt(e),
    };
  });

  const routeEntries = objectsOf(d.routes, 'routes');
  const routeIds = assignIds(routeEntries, 'id');
  const routes = routeEntries.map((e, i) => {
    const id = routeIds[i];
    const src = listOf(e.points);
    const labelsIn = listOf(e.labels);
    repaired += wrongFields(e, ROUTE_TYPES);
    const points = [];
    const labels = [];
    // A label belongs to its point: both go together when the point is unreadable.
    for (let j = 0; j < src.length; j++) {
      const p = src[j];
      if (!(isObject(p) && isNum(p.lat) && isNum(p.lng))) {
        skipped.points += 1;
        continue;
      }
      points.push({ lat: p.lat, lng: p.lng });
      if (j < labelsIn.length) {
        if (wrongType(labelsIn[j], isText)) repaired += 1;
        labels.push(textOr(labelsIn[j], ''));
      }
    }
    return {
      id,
      points,
      labels,
      name: textOr(e.name, '') || 'Маршрут ' + id,
      color: colourOr(e.color, routeColorForId(id)),
      source: textOr(e.source, '') || DEFAULT_SOURCE,
      syncedAt: readSyncedAt(e),
    };
  });

  const gpxFiles = [];
  for (const e of listOf(d.gpxFiles)) {
    if (!isObject(e) || typeof e.content !== 'string') {
      skipped.gpxFiles += 1;
      continue;
    }
    repaired += wrongFields(e, GPX_TYPES);
    gpxFiles.push({
      name: textOr(e.name, ''),
      content: e.content,
      importedAt: typeof e.importedAt === 'string' && e.importedAt ? e.importedAt : now,
      source: textOr(e.source, '') || DEFAULT_SOURCE,
      syncedAt: readSyncedAt(e),
    });
  }

  const currentSetCounter = isPositiveInt(current.waypointSetIdCounter) ? current.waypointSetIdCounter : 1;
  return {
    sets,
    activeSetId,
    waypoints,
    tracks,
    routes,
    counters: {
      wpCounter: restoredWpCounter(counters.wpCounter, waypoints.map((w) => w.record.num)),
      trackIdCounter: restoredIdCounter(counters.trackIdCounter, trackIds),
      routeIdCounter: restoredIdCounter(counters.routeIdCounter, routeIds),
      waypointSetIdCounter: restoredSetIdCounter(currentSetCounter, counters.waypointSetIdCounter, [...setIds]),
    },
    settings: readSettings(d.settings),
    gpxFiles,
    map: readMap(d.map),
    skipped,
    repaired,
  };
}

/** Whether a plan left anything out (for the log). */
export const skippedAny = (plan) => Object.values(plan.skipped).some((n) => n > 0);
