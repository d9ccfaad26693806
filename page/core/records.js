// Geodata records and the pure rules around them: defaults, palettes, labels, counters and
// the undo stack. Records are plain field sets, serialised to JSON under the same names.
// Waypoints are shared by reference: the global list, their set's member list and undo
// actions hold the very same object, so undo brings back the same waypoint.

import { DEFAULT_ICON } from './symbols.js';

export const trackPalette = Object.freeze([
  '#df4a4a', '#4adf7a', '#4a8adf', '#dfdf4a', '#df7a4a', '#df4adf', '#4adfe0', '#7a4adf',
]);
export const routePalette = Object.freeze([
  '#df4a4a', '#4a8adf', '#dfdf4a', '#4adf7a', '#df7a4a', '#df4adf',
]);

export const DEFAULT_WAYPOINT_COLOR = '#df7a4a';
export const DEFAULT_WAYPOINT_RADIUS = 50;
export const DEFAULT_TRACK_WIDTH = 3;
export const DEFAULT_TRACK_POINT_SIZE = 3;
export const MAX_NAME_UNITS = 16;
export const MAX_UNDO = 50;

function paletteEntry(palette, id) {
  const n = palette.length;
  const i = Number.isInteger(id) ? (((id - 1) % n) + n) % n : 0;
  return palette[i];
}

/** Colour of a new track without a given colour: follows from its id. */
export const trackColorForId = (id) => paletteEntry(trackPalette, id);
/** Colour of a new route without a given colour: follows from its id. */
export const routeColorForId = (id) => paletteEntry(routePalette, id);

const copyPoints = (points) => (Array.isArray(points) ? points.map((p) => ({ lat: p.lat, lng: p.lng })) : []);

/** Label of route point i (0-based); a missing or empty label reads "КП" + position. */
export function routeLabel(route, i) {
  const label = route && Array.isArray(route.labels) ? route.labels[i] : undefined;
  return label == null || label === '' ? 'КП' + (i + 1) : String(label);
}

/**
 * Cuts an edited name to MAX_NAME_UNITS UTF-16 code units. A surrogate pair is never split:
 * half an emoji would be an invalid character in every file the name is written to.
 */
export function cutName(text) {
  const s = String(text ?? '');
  if (s.length <= MAX_NAME_UNITS) return s;
  const code = s.charCodeAt(MAX_NAME_UNITS - 1);
  const endsInHighSurrogate = code >= 0xd800 && code <= 0xdbff;
  return s.slice(0, endsInHighSurrogate ? MAX_NAME_UNITS - 1 : MAX_NAME_UNITS);
}

/** Name typed into an editor: trimmed and cut; the old name stays when the result is empty. */
export function editedName(input, oldName) {
  const name = cutName(String(input ?? '').trim());
  return name === '' ? oldName : name;
}

/** Default radius setting: integer value of the field; 50 when missing, not a number or negative. */
export function parseDefaultRadius(fieldValue) {
  const text = String(fieldValue ?? '').trim();
  const n = text === '' ? NaN : Number(text);
  if (!Number.isFinite(n) || n < 0) return DEFAULT_WAYPOINT_RADIUS;
  return Math.trunc(n);
}

/** Radius typed in the properties window or the bulk panel: max(0, integer part), 0 when not a number. */
export function radiusFromField(fieldValue) {
  const text = String(fieldValue ?? '').trim();
  const n = text === '' ? NaN : Number(text);
  return Number.isFinite(n) ? Math.max(0, Math.trunc(n)) : 0;
}

/**
 * The elevation (metres) and time (ISO 8601 text as the file gave it) that a waypoint from a
 * GPS unit carries, so that a file saved again keeps them: each only when it is usable.
 */
export function waypointEleTime(source) {
  const out = {};
  if (source && typeof source.ele === 'number' && Number.isFinite(source.ele)) out.ele = source.ele;
  if (source && typeof source.time === 'string' && source.time !== '') out.time = source.time;
  return out;
}

/**
 * A new waypoint record (without map objects). `num` is the current wpCounter; `defaults`
 * carries the colour and radius settings read at the moment of adding. setId is left for the
 * caller, which knows the active set. `extra` may carry ele and time (waypointEleTime).
 */
export function newWaypointRecord(latlng, nameHint, extra = {}, { num, color, radius } = {}) {
  const ex = extra || {};
  const hint = nameHint == null ? '' : String(nameHint);
  const defaultRadius = Number.isFinite(radius) ? radius : DEFAULT_WAYPOINT_RADIUS;
  return {
    name: hint !== '' ? hint : 'wp' + num,
    desc: ex.desc ? String(ex.desc) : '',
    icon: ex.icon ? String(ex.icon) : DEFAULT_ICON,
    color: ex.color || color || DEFAULT_WAYPOINT_COLOR,
    // The radius is never negative: a circle is drawn only above 0 and files carry it as is.
    radius: Math.max(0, Number.isFinite(ex.radius) ? ex.radius : defaultRadius),
    lat: latlng.lat,
    lng: latlng.lng,
    num,
    setId: null,
    ...waypointEleTime(ex),
  };
}

/** A new, shown, empty waypoint set. */
export function newWaypointSetRecord(id, name) {
  return { id, name: name ? String(name) : 'Набор ' + id, visible: true, waypoints: [] };
}

/**
 * A new track: a finished one from points (loaders, split, restore) or, with options.isNew,
 * the empty track of a new drawing.
 */
export function newTrackRecord(id, points, name, options = {}) {
  const opt = options || {};
  return {
    id,
    name: name ? String(name) : 'Трек ' + id,
    color: opt.color || trackColorForId(id),
    width: opt.width || DEFAULT_TRACK_WIDTH,
    pointSize: opt.pointSize != null ? opt.pointSize : DEFAULT_TRACK_POINT_SIZE,
    points: copyPoints(points),
    pointsData: [],
    visible: true,
    isNew: !!opt.isNew,
  };
}

/** A new route; labels are copied when given, otherwise КП1, КП2, ... for every point. */
export function newRouteRecord(id, points, name, labels, options = {}) {
  const opt = options || {};
  const pts = copyPoints(points);
  return {
    id,
    name: name ? String(name) : 'Маршрут ' + id,
    color: opt.color || routeColorForId(id),
    points: pts,
    labels: Array.isArray(labels) && labels.length > 0 ? labels.slice() : pts.map((_, i) => 'КП' + (i + 1)),
    _hidden: false,
  };
}

/** The kept text of a GPX file read by the combined loader; `when` is the import time. */
export function newImportedGpxFileRecord(name, content, when) {
  return { name: String(name ?? ''), content: String(content ?? ''), importedAt: when.toISOString(), source: 'desktop', syncedAt: null };
}

// ---- undo stack ----

export const undoAddWaypoint = (waypoint) => ({ type: 'addWaypoint', waypoint });
export const undoDeleteWaypoint = (waypoint, hadCircle) => ({ type: 'deleteWaypoint', waypoint, hadCircle: !!hadCircle });
export const undoAddTrackPoint = (track) => ({ type: 'addTrackPoint', track });
export const undoAddRoutePoint = () => ({ type: 'addRoutePoint' });

/**
 * Appends an action to the given stack (newest last) and drops the oldest entries beyond
 * MAX_UNDO. Works only on the array it is handed, in place, so that every holder of the
 * store's stack sees the change; returns that array.
 */
export function pushUndo(stack, action) {
  stack.push(action);
  if (stack.length > MAX_UNDO) stack.splice(0, stack.length - MAX_UNDO);
  return stack;
}

// ---- sets and lookups (waypoints are found by identity or by num) ----

export const findSet = (sets, id) => sets.find((s) => s.id === id) || null;

/** First waypoint with this number (the quick-rename popup finds its waypoint so). */
export const findWaypointByNum = (waypoints, num) => waypoints.find((w) => w.num === num) || null;

/**
 * The active set: the set named by activeSetId; when that names no set and sets exist, the
 * first set takes over (the caller stores the returned id). No sets: no active set.
 */
export function resolveActiveSet(sets, activeSetId) {
  const named = activeSetId == null ? null : findSet(sets, activeSetId);
  const set = named || sets[0] || null;
  return { set, activeSetId: set ? set.id : null };
}

/** Removes a waypoint from the global list and from every set's members, by identity. */
export function detachWaypoint(waypoints, sets, wp) {
  const i = waypoints.indexOf(wp);
  if (i >= 0) waypoints.splice(i, 1);
  for (const set of sets) {
    const j = set.waypoints.indexOf(wp);
    if (j >= 0) set.waypoints.splice(j, 1);
  }
}

/**
 * Puts a waypoint back at the end of the global list and of the members of the set named
 * by its setId when that set still exists; otherwise it stays without a set.
 */
export function reattachWaypoint(waypoints, sets, wp) {
  if (!waypoints.includes(wp)) waypoints.push(wp);
  const set = wp.setId == null ? null : findSet(sets, wp.setId);
  if (set) {
    if (!set.waypoints.includes(wp)) set.waypoints.push(wp);
  } else {
    wp.setId = null;
  }
  return set;
}

// ---- counters ----
// Ids and numbers are never given back. When a state is applied, a counter is taken from the
// document when it stores one; it is never left at or below an id already in use, so that
// records kept from one document and counters from another can never collide.

/** A stored counter worth taking: a whole number from 1. */
const isStoredCounter = (v) => Number.isInteger(v) && v >= 1;

function aboveUsed(candidate, used) {
  let max = 0;
  for (const v of used) if (Number.isFinite(v) && v > max) max = Math.floor(v);
  return Math.max(candidate, max + 1);
}

/**
 * wpCounter after undo brought back a waypoint numbered `num`: above that number, so that
 * no later waypoint takes it again (a clear may have started the counter anew meanwhile).
 */
export const wpCounterAfterRestore = (current, num) =>
  (Number.isFinite(num) ? Math.max(current, Math.floor(num) + 1) : current);

/** wpCounter after "Очистить" of the waypoint window: back to 1 when no waypoint at all remains. */
export const wpCounterAfterClear = (current, remainingCount) => (remainingCount === 0 ? 1 : current);

/**
 * wpCounter after applying a state whose waypoints carry `nums` (document order): 1 without
 * waypoints; else the stored counter, or the last waypoint's num + 1 when none is stored.
 */
export function restoredWpCounter(storedCounter, nums) {
  if (!nums.length) return 1;
  const last = nums[nums.length - 1];
  const base = isStoredCounter(storedCounter) ? storedCounter : Number.isFinite(last) ? Math.floor(last) + 1 : 1;
  return aboveUsed(base, nums);
}

/**
 * trackIdCounter / routeIdCounter after applying a state whose records carry `ids`: 1 without
 * records; else the stored counter, or 1 + the number of records when none is stored.
 */
export function restoredIdCounter(storedCounter, ids) {
  if (!ids.length) return 1;
  const base = isStoredCounter(storedCounter) ? storedCounter : 1 + ids.length;
  return aboveUsed(base, ids);
}

/**
 * waypointSetIdCounter after applying a state with sets carrying `ids`: the stored counter,
 * else unchanged; a state without sets leaves it unchanged.
 */
export function restoredSetIdCounter(current, storedCounter, ids) {
  if (!ids.length) return current;
  return aboveUsed(isStoredCounter(storedCounter) ? storedCounter : current, ids);
}
