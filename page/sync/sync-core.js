// Sync logic without the page: the stored configuration record, the address rule, the
// push body, the merge of a pulled document with the local one, the content summary, the
// time shown after a sync, and the marks that tell whether local data changed since the
// last successful push or pull.

export const KINDS = Object.freeze(['waypoints', 'tracks', 'routes', 'gpx']);
export const ALL_CHECKS = Object.freeze({ waypoints: true, tracks: true, routes: true, gpx: true });
const DEFAULT_PULL_SOURCE = 'android';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v) => (typeof v === 'string' ? v : '');

/**
 * The address as every part uses it: trimmed and in lower case (the server compares addresses
 * in lower case, so the keyring account, the headers and the texts shown follow it).
 */
export function normalizeSyncEmail(address) {
  return text(address).trim().toLowerCase();
}

/** Whether a trimmed address has the form "x@y.z" (no white space, one part per at sign). */
export function isSyncEmail(address) {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(address);
}

/**
 * The stored configuration record ("qvl-sync-config") as { email, key, storedEmail }: the
 * address normalised (an older version kept it as typed, which `storedEmail` still holds),
 * `syncKey`, or the older `apiKey` when `syncKey` is absent or empty. Null when absent or
 * unreadable.
 */
export function readSyncConfigRecord(raw) {
  if (typeof raw !== 'string' || raw === '') return null;
  let rec;
  try {
    rec = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!isObject(rec)) return null;
  return {
    email: normalizeSyncEmail(rec.email), key: text(rec.syncKey) || text(rec.apiKey), storedEmail: text(rec.email).trim(),
  };
}

/** The sync server's base (no trailing slash) from the configuration; '' when unset. */
export function syncBase(server) {
  return text(server).trim().replace(/\/+$/, '');
}

/** The host name shown in messages; the text itself when it is no URL. */
export function syncHostName(server) {
  const base = syncBase(server);
  try {
    return new URL(base).host;
  } catch {
    return base;
  }
}

/**
 * The push body from a collected AppState and the selection, keys in the protocol's order:
 * version, counters, [waypoints, waypointSets, activeSetId], [tracks], [routes], [gpxFiles],
 * map, settings.
 */
export function buildPushBody(state, checks) {
  const body = { version: 1, counters: state.counters };
  if (checks.waypoints) {
    body.waypoints = state.waypoints;
    body.waypointSets = state.waypointSets;
    body.activeSetId = state.activeSetId;
  }
  if (checks.tracks) body.tracks = state.tracks;
  if (checks.routes) body.routes = state.routes;
  if (checks.gpx) body.gpxFiles = state.gpxFiles;
  body.map = state.map;
  body.settings = state.settings;
  return body;
}

const COUNTER_OF = { waypoints: 'wpCounter', tracks: 'trackIdCounter', routes: 'routeIdCounter' };
const LIST_OF = { waypoints: 'waypoints', tracks: 'tracks', routes: 'routes', gpx: 'gpxFiles' };

const stamped = (list, source, at) => list.map((e) => (isObject(e)
  ? { ...e, source: text(e.source) || source, syncedAt: text(e.syncedAt) || at }
  : e));

const counterValue = (v) => (Number.isInteger(v) && v > 0 ? v : 0);

/**
 * The document a pull applies: the server's document with, for each selected kind whose
 * list it carries, every entry's `source` (else the server's `_source`, else "android")
 * and `syncedAt` (else the pull time); each kind not selected is the local one (waypoints
 * with their sets and active set). A kept kind's counter is the higher of the two, so ids
 * of local records are never given out again (applyState raises counters past every id in
 * use as well). `error` and `_source` do not pass on.
 */
export function mergePulled(server, local, checks, now) {
  const source = text(server._source) || DEFAULT_PULL_SOURCE;
  const { _source: _s, error: _e, ...doc } = server;
  const counters = { ...(isObject(server.counters) ? server.counters : {}) };
  for (const kind of KINDS) {
    const key = LIST_OF[kind];
    if (checks[kind]) {
      if (Array.isArray(doc[key])) doc[key] = stamped(doc[key], source, now);
      continue;
    }
    doc[key] = local[key];
    if (kind === 'waypoints') {
      doc.waypointSets = local.waypointSets;
      doc.activeSetId = local.activeSetId;
      counters.waypointSetIdCounter = Math.max(counterValue(counters.waypointSetIdCounter),
        counterValue(local.counters?.waypointSetIdCounter)) || undefined;
    }
    const c = COUNTER_OF[kind];
    if (c) counters[c] = Math.max(counterValue(counters[c]), counterValue(local.counters?.[c])) || undefined;
  }
  for (const k of Object.keys(counters)) if (counters[k] === undefined) delete counters[k];
  doc.counters = counters;
  return doc;
}

const lengthOf = (v) => (Array.isArray(v) ? v.length : 0);

/** "На сервере: …" for a pulled document (the GPX part only when it holds some). */
export function serverSummary(doc) {
  let s = `На сервере: ${lengthOf(doc.waypoints)} точек, ${lengthOf(doc.tracks)} треков, ${lengthOf(doc.routes)} маршрутов`;
  if (lengthOf(doc.gpxFiles) > 0) s += `, ${lengthOf(doc.gpxFiles)} GPX`;
  return s;
}

const two = (n) => String(n).padStart(2, '0');

/** Local date and time as day.month.year, hours:minutes:seconds. */
export function formatSyncTime(d) {
  return `${two(d.getDate())}.${two(d.getMonth() + 1)}.${d.getFullYear()}, `
    + `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

// ---------------------------------------------------------------- change marks

// A short digest of a text (two 32-bit FNV-1a passes with different offsets and the
// length): enough to tell "the same data" from "changed", and nothing of the data leaks.
export function digest(s) {
  let a = 0x811c9dc5;
  let b = 0x01000193 ^ s.length;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    a = Math.imul(a ^ c, 0x01000193) >>> 0;
    b = Math.imul(b ^ c, 0x5bd1e995) >>> 0;
    b ^= b >>> 13;
  }
  return `${s.length.toString(36)}-${a.toString(36)}-${b.toString(36)}`;
}

const kindData = {
  waypoints: (s) => ({ waypoints: s.waypoints || [], sets: s.waypointSets || [] }),
  tracks: (s) => s.tracks || [],
  routes: (s) => s.routes || [],
  gpx: (s) => s.gpxFiles || [],
};

// An empty kind, whatever its (empty) set list, is "nothing to lose".
const isEmptyKind = (kind, s) => (kind === 'waypoints' ? lengthOf(s.waypoints) === 0 : kindData[kind](s).length === 0);

/** The marks of the given kinds of a collected state: { kind: digest }. */
export function dataMarks(state, kinds = KINDS) {
  const marks = {};
  for (const kind of kinds) marks[kind] = isEmptyKind(kind, state) ? 'empty' : digest(JSON.stringify(kindData[kind](state)));
  return marks;
}

/** Reads stored marks; an unreadable value gives none. */
export function readMarks(raw) {
  try {
    const m = JSON.parse(raw);
    return isObject(m) ? m : {};
  } catch {
    return {};
  }
}

/**
 * The kinds whose local data differ from the marks of the last successful push or pull.
 * A kind never synced counts as changed unless it is empty.
 */
export function changedKinds(state, marks) {
  const now = dataMarks(state);
  return KINDS.filter((k) => now[k] !== 'empty' && now[k] !== marks[k]);
}

// ---------------------------------------------------------------- merge note

const plural = (n, [one, few, many]) => {
  const m10 = n % 10;
  const m100 = n % 100;
  if (m10 === 1 && m100 !== 11) return one;
  if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) return few;
  return many;
};
const NOUNS = {
  waypoints: ['точка', 'точки', 'точек'], tracks: ['трек', 'трека', 'треков'],
  routes: ['маршрут', 'маршрута', 'маршрутов'], gpx: ['GPX файл', 'GPX файла', 'GPX файлов'],
};

/**
 * What a merge did, for the toast: "Объединено: +3 точки с сервера, 1 конфликт". Counts per
 * kind as the merge gives them.
 */
export function mergeNote(counts) {
  const sum = (what) => Object.values(counts).reduce((s, c) => s + (c?.[what] || 0), 0);
  const added = KINDS.filter((k) => counts[k]?.added > 0).map((k) => `+${counts[k].added} ${plural(counts[k].added, NOUNS[k])}`);
  const parts = [];
  if (added.length) parts.push(`${added.join(', ')} с сервера`);
  const changed = sum('changed');
  if (changed) parts.push(`изменено с сервера: ${changed}`);
  const deleted = sum('deleted');
  if (deleted) parts.push(`удалено на сервере: ${deleted}`);
  const conflicts = sum('conflicts');
  if (conflicts) parts.push(`${conflicts} ${plural(conflicts, ['конфликт', 'конфликта', 'конфликтов'])}`);
  return `Объединено: ${parts.length ? parts.join(', ') : 'новых данных на сервере нет'}`;
}

/** Whether a merge kept something of ours that the server does not hold yet. */
export const keptLocalChanges = (counts) => Object.values(counts).some((c) => c && c.local > 0);
