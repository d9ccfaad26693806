// The three-way merge of sync documents by object: the base (what the server held at the last
// successful sync, as a content hash per object id), our document and the server's. Pure: it
// knows neither storage nor the page.
//
// Per object: changed on one side only takes that side; added on either side is kept (an id
// taken on both sides for different objects gives ours a new id); deleted on one side and
// unchanged on the other goes; changed on one side and deleted on the other is kept; changed on
// both sides keeps both, the server's under its name and ours as "<name> (это устройство)".
import { digest } from './sync-core.js';

const THIS_DEVICE = ' (это устройство)';
export const MERGE_KINDS = Object.freeze(['waypoints', 'tracks', 'routes', 'gpx']);
const LIST_OF = { waypoints: 'waypoints', tracks: 'tracks', routes: 'routes', gpx: 'gpxFiles' };
const COUNTER_OF = { waypoints: 'wpCounter', tracks: 'trackIdCounter', routes: 'routeIdCounter' };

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

// How each kind names its objects and gives an object of ours a new id.
const SPECS = {
  waypoints: {
    key: (w) => (Number.isInteger(w.num) ? `n${w.num}` : `h${objectHash(w)}`),
    idOf: (w) => w.num,
    withId: (w, id) => ({ ...w, num: id }),
    renamed: (w) => ({ ...w, name: `${w.name ?? ''}${THIS_DEVICE}` }),
  },
  tracks: lineSpec(),
  routes: lineSpec(),
  gpx: {
    key: (f) => `g${f.name ?? ''}\u0001${f.importedAt ?? ''}`,
    idOf: () => undefined,
    // A file has no id but its name: the copy of ours is named for this device either way.
    withId: (f) => ({ ...f, name: fileNameWith(f.name, THIS_DEVICE) }),
    renamed: (f) => f,
  },
  sets: { key: (s) => `s${s.id}`, idOf: (s) => s.id },
};

function lineSpec() {
  return {
    key: (r) => (Number.isInteger(r.id) ? `i${r.id}` : `h${objectHash(r)}`),
    idOf: (r) => r.id,
    withId: (r, id) => ({ ...r, id }),
    renamed: (r) => ({ ...r, name: `${r.name ?? ''}${THIS_DEVICE}` }),
  };
}

// "a.gpx" with " (это устройство)" before the extension, so it stays a GPX file name.
function fileNameWith(name, suffix) {
  const n = String(name ?? '');
  const dot = n.lastIndexOf('.');
  return dot > 0 ? n.slice(0, dot) + suffix + n.slice(dot) : n + suffix;
}

/** The base entries of a document: per kind { key: hash }, with the sets beside the waypoints. */
export function baseOf(doc, kinds = MERGE_KINDS) {
  const out = {};
  for (const kind of kinds) {
    out[kind] = hashes(SPECS[kind], list(doc[LIST_OF[kind]]));
    if (kind === 'waypoints') out.sets = hashes(SPECS.sets, list(doc.waypointSets));
  }
  return out;
}

function hashes(spec, objects) {
  const out = {};
  for (const o of objects) out[spec.key(o)] = objectHash(o);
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
function mergeList(spec, base, ours, theirs, newId) {
  const b = base || {};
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
 * kind without base entries merges as "never synced"). Every other key of the result is ours.
 * Gives { doc, counts } with counts per kind: added, changed and deleted from the server's
 * side, conflicts (pairs kept), clashes (ids given anew) and local (changes of ours the server
 * does not hold yet).
 */
export function mergeDocuments({ base = {}, ours, theirs, kinds = MERGE_KINDS }) {
  const doc = { ...ours, counters: { ...(isObject(ours.counters) ? ours.counters : {}) } };
  const counts = {};
  for (const kind of kinds) {
    const spec = SPECS[kind];
    let oursList = list(ours[LIST_OF[kind]]);
    const theirsList = list(theirs[LIST_OF[kind]]);
    if (kind === 'waypoints') oursList = mergeSets(doc, base, ours, theirs, oursList);
    const counter = COUNTER_OF[kind];
    const start = Math.max(maxId(oursList, spec.idOf), maxId(theirsList, spec.idOf),
      counterOf(ours, counter) - 1, counterOf(theirs, counter) - 1) + 1;
    const result = mergeList(spec, base[kind], oursList, theirsList, idSource(start));
    doc[LIST_OF[kind]] = result.merged;
    counts[kind] = result.counts;
    if (counter) doc.counters[counter] = Math.max(start, maxId(result.merged, spec.idOf) + 1);
  }
  if (kinds.includes('waypoints')) keepReferencedSets(doc, ours, theirs);
  return { doc, counts };
}

// The sets merged like objects, except that a set changed on both sides stays one set under
// the server's name (a set is only a name). A set id taken on both sides for different sets
// moves our set and its waypoints to a new id. Gives our waypoints with their set ids as they
// now are.
function mergeSets(doc, base, ours, theirs, oursWaypoints) {
  const b = base.sets || {};
  const oursSets = list(ours.waypointSets);
  const theirsSets = list(theirs.waypointSets);
  const theirsById = new Map(theirsSets.map((t) => [t.id, t]));
  const newId = idSource(Math.max(maxId(oursSets, SPECS.sets.idOf), maxId(theirsSets, SPECS.sets.idOf),
    counterOf(ours, 'waypointSetIdCounter') - 1, counterOf(theirs, 'waypointSetIdCounter') - 1) + 1);
  const renumbered = new Map();
  const sets = [];
  for (const o of oursSets) {
    const t = theirsById.get(o.id);
    const hb = b[SPECS.sets.key(o)];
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
    const hb = b[SPECS.sets.key(t)];
    if (hb === undefined || hb !== objectHash(t)) sets.push(t);
  }
  doc.waypointSets = sets;
  doc.counters.waypointSetIdCounter = Math.max(counterOf(ours, 'waypointSetIdCounter'),
    counterOf(theirs, 'waypointSetIdCounter'), maxId(sets, SPECS.sets.idOf) + 1);
  if (renumbered.has(ours.activeSetId)) doc.activeSetId = renumbered.get(ours.activeSetId);
  return oursWaypoints.map((w) => (renumbered.has(w.setId) ? { ...w, setId: renumbered.get(w.setId) } : w));
}

// A set that a kept waypoint still names stays, from whichever side still has it.
function keepReferencedSets(doc, ours, theirs) {
  const have = new Set(doc.waypointSets.map((s) => s.id));
  for (const w of doc.waypoints) {
    if (w.setId == null || have.has(w.setId)) continue;
    const set = [...list(theirs.waypointSets), ...list(ours.waypointSets)].find((s) => s.id === w.setId);
    if (set) {
      doc.waypointSets.push(set);
      have.add(set.id);
    }
  }
  if (!have.has(doc.activeSetId)) doc.activeSetId = have.has(theirs.activeSetId) ? theirs.activeSetId : (doc.waypointSets[0]?.id ?? null);
}
