// The three-way merge of sync documents by object: the base (what the server held at the last
// successful sync, as a content hash per object id), our document and the server's. Pure: it
// knows neither storage nor the page.
//
// Per object: changed on one side only takes that side; added on either side is kept (an id
// taken on both sides for different objects gives ours a new id); deleted on one side and
// unchanged on the other goes; changed on one side and deleted on the other is kept; changed on
// both sides keeps both, the server's under its name and ours as "<name> (это устройство)".
//
// It knows no kind either: the kinds are the stored parts that carry a `sync` entry
// (docs/sync.md), given in document order, each with its list at the part's key.
import { digest } from './sync-core.js';

const THIS_DEVICE = ' (это устройство)';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const list = (v) => (Array.isArray(v) ? v.filter(isObject) : []);
const BOOKKEEPING = new Set(['source', 'syncedAt']);

// Keys in sorted order and the sync bookkeeping left out, so the same object read back by
// another installation hashes the same.
function canonical(v) {
  if (Array.isArray(v)) return `[${v.map(canonical).join(',')}]`;
  if (!isObject(v)) return JSON.stringify(v ?? null);
  const keys = Object.keys(v).filter((k) => !BOOKKEEPING.has(k) && v[k] !== undefined && v[k] !== null).sort();
  return `{${keys.map((k) => `${JSON.stringify(k)}:${canonical(v[k])}`).join(',')}}`;
}

/** The content hash of one object (its sync bookkeeping left out). */
export const objectHash = (o) => digest(canonical(o));

// The parts that merge, in their order: the part's key is its list, `sync` how it merges.
const merging = (parts, kinds) => parts.filter((p) => p.sync && (!kinds || kinds.includes(p.sync.kind)));

// A group (a waypoint set) is keyed by its id and hashed like an object.
const groupKey = (groups) => (s) => `${groups.tag}${s.id}`;

/** The base entries of a document: per kind { key: hash }, with a kind's groups beside it. */
export function baseOf(doc, parts, kinds) {
  const out = {};
  for (const { key, sync } of merging(parts, kinds)) {
    out[sync.kind] = hashes(sync.key, list(doc[key]));
    if (sync.groups) out[sync.groups.base] = hashes(groupKey(sync.groups), list(doc[sync.groups.key]));
  }
  return out;
}

function hashes(keyOf, objects) {
  const out = {};
  for (const o of objects) out[keyOf(o, objectHash)] = objectHash(o);
  return out;
}

const emptyCounts = () => ({ added: 0, changed: 0, deleted: 0, conflicts: 0, clashes: 0, local: 0 });

// Gives out ids above every one in use on either side.
function idSource(start) {
  let next = start;
  return () => next++;
}

const maxId = (objects, idOf) => objects.reduce((m, o) => (Number.isInteger(idOf(o)) ? Math.max(m, idOf(o)) : m), 0);

/**
 * One kind's lists merged. `base` is { key: hash } or undefined (never synced: nothing was
 * deleted). Gives { merged, counts }.
 */
function mergeList(sync, base, ours, theirs, newId) {
  const b = base || {};
  // The part's entry with the hash and the conflict mark the merge owns.
  const spec = {
    key: (o) => sync.key(o, objectHash), idOf: sync.idOf,
    withId: (o, id) => sync.withId(o, id, THIS_DEVICE), renamed: (o) => sync.renamed(o, THIS_DEVICE),
  };
  const counts = emptyCounts();
  // An id repeated within one side names two objects: the later ones get new ids (a file,
  // which has no id, stays as it is).
  const anew = (o) => (spec.idOf(o) === undefined ? o : spec.withId(o, newId()));
  const theirsByKey = new Map();
  const theirsRepeats = new Set();
  for (const t of theirs) {
    const k = spec.key(t);
    if (theirsByKey.has(k)) theirsRepeats.add(t);
    else theirsByKey.set(k, t);
  }
  const oursKeys = new Set();
  const merged = [];
  const keepOursAsNew = (o) => spec.withId(o, newId());
  for (const o of ours) {
    const k = spec.key(o);
    if (oursKeys.has(k)) {
      merged.push(anew(o));
      counts.local += 1;
      continue;
    }
    oursKeys.add(k);
    const t = theirsByKey.get(k);
    const hb = b[k];
    const ho = objectHash(o);
    if (!t) {
      if (hb === undefined || hb !== ho) {
        merged.push(o); // added here, or changed here and deleted there: kept
        counts.local += 1;
      } else {
        counts.deleted += 1; // deleted there, unchanged here
      }
      continue;
    }
    const ht = objectHash(t);
    if (ho === ht) merged.push(t);
    else if (hb === undefined) {
      // The same id for two different objects, each added on its side: both stay.
      merged.push(t);
      merged.push(keepOursAsNew(o));
      counts.added += 1;
      counts.clashes += 1;
      counts.local += 1;
    } else if (hb === ho) {
      merged.push(t);
      counts.changed += 1;
    } else if (hb === ht) {
      merged.push(o);
      counts.local += 1;
    } else {
      merged.push(t);
      merged.push(spec.renamed(keepOursAsNew(o)));
      counts.conflicts += 1;
      counts.local += 1;
    }
  }
  for (const t of theirs) {
    if (theirsRepeats.has(t)) {
      merged.push(anew(t));
      counts.added += 1;
      continue;
    }
    const k = spec.key(t);
    if (oursKeys.has(k)) continue;
    const hb = b[k];
    if (hb === undefined) {
      merged.push(t);
      counts.added += 1;
    } else if (hb === objectHash(t)) {
      counts.local += 1; // deleted here, unchanged there: goes
    } else {
      merged.push(t); // changed there, deleted here: kept
      counts.changed += 1;
    }
  }
  return { merged, counts };
}

const counterOf = (doc, name) => (Number.isInteger(doc?.counters?.[name]) ? doc.counters[name] : 0);

/**
 * Merges the given kinds of `theirs` into `ours` against `base` (from `baseOf`, per kind; a
 * kind without base entries merges as "never synced"); `parts` are the stored parts (or
 * their rules) in document order, those with a `sync` entry merging, all of them unless
 * `kinds` names some. Every other key of the result is ours. Gives { doc, counts } with
 * counts per kind: added, changed and deleted from the server's side, conflicts (pairs
 * kept), clashes (ids given anew) and local (changes of ours the server does not hold yet).
 */
export function mergeDocuments({ base = {}, ours, theirs, kinds, parts }) {
  const doc = { ...ours, counters: { ...(isObject(ours.counters) ? ours.counters : {}) } };
  const counts = {};
  const grouped = [];
  for (const { key, sync } of merging(parts, kinds)) {
    let oursList = list(ours[key]);
    const theirsList = list(theirs[key]);
    if (sync.groups) {
      oursList = mergeGroups(sync.groups, doc, base, ours, theirs, oursList);
      grouped.push({ key, groups: sync.groups });
    }
    const { counter } = sync;
    const start = Math.max(maxId(oursList, sync.idOf), maxId(theirsList, sync.idOf),
      counterOf(ours, counter) - 1, counterOf(theirs, counter) - 1) + 1;
    const result = mergeList(sync, base[sync.kind], oursList, theirsList, idSource(start));
    doc[key] = result.merged;
    counts[sync.kind] = result.counts;
    if (counter) doc.counters[counter] = Math.max(start, maxId(result.merged, sync.idOf) + 1);
  }
  for (const { key, groups } of grouped) keepReferencedGroups(groups, doc, key, ours, theirs);
  return { doc, counts };
}

// The groups (waypoint sets) merged like objects, except that a group changed on both sides
// stays one group under the server's name (a group is only a name). A group id taken on both
// sides for different groups moves ours and its objects to a new id. Gives our objects with
// their group ids as they now are.
function mergeGroups(groups, doc, base, ours, theirs, oursObjects) {
  const { field, active, counter } = groups;
  const keyOf = groupKey(groups);
  const b = base[groups.base] || {};
  const oursSets = list(ours[groups.key]);
  const theirsSets = list(theirs[groups.key]);
  const theirsById = new Map(theirsSets.map((t) => [t.id, t]));
  const idOf = (s) => s.id;
  const newId = idSource(Math.max(maxId(oursSets, idOf), maxId(theirsSets, idOf),
    counterOf(ours, counter) - 1, counterOf(theirs, counter) - 1) + 1);
  const renumbered = new Map();
  const sets = [];
  for (const o of oursSets) {
    const t = theirsById.get(o.id);
    const hb = b[keyOf(o)];
    const ho = objectHash(o);
    if (!t) {
      if (hb !== ho) sets.push(o);
    } else if (objectHash(t) === ho || (hb !== undefined && hb === ho)) sets.push(t);
    else if (hb === undefined) {
      sets.push(t);
      renumbered.set(o.id, newId());
      sets.push({ ...o, id: renumbered.get(o.id) });
    } else sets.push(objectHash(t) === hb ? o : t);
  }
  const oursIds = new Set(oursSets.map((o) => o.id));
  for (const t of theirsSets) {
    if (oursIds.has(t.id)) continue;
    const hb = b[keyOf(t)];
    if (hb === undefined || hb !== objectHash(t)) sets.push(t);
  }
  doc[groups.key] = sets;
  doc.counters[counter] = Math.max(counterOf(ours, counter), counterOf(theirs, counter), maxId(sets, idOf) + 1);
  if (renumbered.has(ours[active])) doc[active] = renumbered.get(ours[active]);
  return oursObjects.map((w) => (renumbered.has(w[field]) ? { ...w, [field]: renumbered.get(w[field]) } : w));
}

// A group that a kept object still names stays, from whichever side still has it.
function keepReferencedGroups({ key: setsKey, field, active }, doc, key, ours, theirs) {
  const have = new Set(doc[setsKey].map((s) => s.id));
  for (const w of doc[key]) {
    if (w[field] == null || have.has(w[field])) continue;
    const set = [...list(theirs[setsKey]), ...list(ours[setsKey])].find((s) => s.id === w[field]);
    if (set) {
      doc[setsKey].push(set);
      have.add(set.id);
    }
  }
  if (!have.has(doc[active])) doc[active] = have.has(theirs[active]) ? theirs[active] : (doc[setsKey][0]?.id ?? null);
}
