// Sync logic without the page: the stored configuration record, the address rule, the
// push body, the merge of a pulled document with the local one, the content summary, the
// time shown after a sync, and the marks that tell whether local data changed since the
// last successful push or pull.
//
// The kinds are the stored parts with a `sync` entry (docs/persistence.md), in document
// order; each function takes them as `parts` (the registered ones unless given) and names
// none itself. A part's list is at its key; its groups (the waypoints' sets and active set)
// travel with it.
import { syncedParts } from '../frame/state/stored-parts.js';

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

/** The kinds of the parts, in their order. */
export const syncKinds = (parts = syncedParts()) => parts.map((p) => p.sync.kind);

/** Every kind ticked: { kind: true }. */
export const allChecks = (parts = syncedParts()) => Object.fromEntries(syncKinds(parts).map((k) => [k, true]));

/** The ticked kinds, in the parts' order. */
export const tickedKinds = (checks, parts = syncedParts()) => syncKinds(parts).filter((k) => checks[k]);

// A kind's keys in the document: its list, then its groups and the active group.
const keysOf = ({ key, sync }) => (sync.groups ? [key, sync.groups.key, sync.groups.active] : [key]);

// The counters that give a kind's ids: its groups' first, then its own.
const countersOf = ({ sync }) => [sync.groups?.counter, sync.counter].filter(Boolean);

/**
 * The push body from a collected AppState and the selection, keys in the protocol's order:
 * version, counters, each ticked kind's keys in the parts' order ([waypoints, waypointSets,
 * activeSetId], [tracks], [routes], [gpxFiles]), map, settings.
 */
export function buildPushBody(state, checks, parts = syncedParts()) {
  const body = { version: 1, counters: state.counters };
  for (const part of parts) if (checks[part.sync.kind]) for (const key of keysOf(part)) body[key] = state[key];
  body.map = state.map;
  body.settings = state.settings;
  return body;
}

const counterValue = (v) => (Number.isInteger(v) && v > 0 ? v : 0);

/**
 * The document a pull applies: the server's document with, for each selected kind whose
 * list it carries, every entry's `source` (else the server's `_source`, else "android")
 * and `syncedAt` (else the pull time); each kind not selected is the local one (waypoints
 * with their sets and active set). A kept kind's counter is the higher of the two, so ids
 * of local records are never given out again (applyState raises counters past every id in
 * use as well). `error` and `_source` do not pass on.
 */
export function mergePulled(server, local, checks, now, parts = syncedParts()) {
  const source = text(server._source) || DEFAULT_PULL_SOURCE;
  const { _source: _s, error: _e, ...doc } = server;
  const counters = { ...(isObject(server.counters) ? server.counters : {}) };
  for (const part of parts) {
    const { key, sync } = part;
    if (checks[sync.kind]) {
      if (Array.isArray(doc[key])) doc[key] = doc[key].map((e) => (isObject(e) ? sync.stamp(e, source, now) : e));
      continue;
    }
    for (const k of keysOf(part)) doc[k] = local[k];
    for (const c of countersOf(part)) counters[c] = Math.max(counterValue(counters[c]), counterValue(local.counters?.[c])) || undefined;
  }
  for (const k of Object.keys(counters)) if (counters[k] === undefined) delete counters[k];
  doc.counters = counters;
  return doc;
}

const lengthOf = (v) => (Array.isArray(v) ? v.length : 0);

/** "На сервере: …" for a pulled document: each kind's words for its count (the GPX files' only when it holds some). */
export function serverSummary(doc, parts = syncedParts()) {
  const words = parts.map((p) => p.sync.words?.summary(lengthOf(doc[p.key]))).filter(Boolean);
  return `На сервере: ${words.join(', ')}`;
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

// What a kind's mark digests: its list, with its groups beside it when it has some.
const kindData = ({ key, sync }, s) => (sync.groups
  ? { [key]: s[key] || [], [sync.groups.base]: s[sync.groups.key] || [] }
  : s[key] || []);

/**
 * The marks of the given kinds of a collected state: { kind: digest }. An empty kind,
 * whatever its (empty) groups, is "nothing to lose".
 */
export function dataMarks(state, kinds, parts = syncedParts()) {
  const marks = {};
  for (const part of parts) {
    const { kind } = part.sync;
    if (kinds && !kinds.includes(kind)) continue;
    marks[kind] = lengthOf(state[part.key]) === 0 ? 'empty' : digest(JSON.stringify(kindData(part, state)));
  }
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
export function changedKinds(state, marks, parts = syncedParts()) {
  const now = dataMarks(state, undefined, parts);
  return syncKinds(parts).filter((k) => now[k] !== 'empty' && now[k] !== marks[k]);
}

// ---------------------------------------------------------------- merge note

const plural = (n, [one, few, many]) => {
  const m10 = n % 10;
  const m100 = n % 100;
  if (m10 === 1 && m100 !== 11) return one;
  if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) return few;
  return many;
};
/**
 * What a merge did, for the toast: "Объединено: +3 точки с сервера, 1 конфликт". Counts per
 * kind as the merge gives them; each kind's nouns (one, few, many) name its additions.
 */
export function mergeNote(counts, parts = syncedParts()) {
  const sum = (what) => Object.values(counts).reduce((s, c) => s + (c?.[what] || 0), 0);
  const added = parts.filter((p) => counts[p.sync.kind]?.added > 0).map(({ sync }) => {
    const n = counts[sync.kind].added;
    return `+${n} ${plural(n, sync.words?.nouns || [sync.kind, sync.kind, sync.kind])}`;
  });
  const said = [];
  if (added.length) said.push(`${added.join(', ')} с сервера`);
  const changed = sum('changed');
  if (changed) said.push(`изменено с сервера: ${changed}`);
  const deleted = sum('deleted');
  if (deleted) said.push(`удалено на сервере: ${deleted}`);
  const conflicts = sum('conflicts');
  if (conflicts) said.push(`${conflicts} ${plural(conflicts, ['конфликт', 'конфликта', 'конфликтов'])}`);
  return `Объединено: ${said.length ? said.join(', ') : 'новых данных на сервере нет'}`;
}

/** Whether a merge kept something of ours that the server does not hold yet. */
export const keptLocalChanges = (counts) => Object.values(counts).some((c) => c && c.local > 0);
