// The stored parts of the state document: each feature that keeps data registers its part
// here (docs/persistence.md), and the frame handles the whole document by going through the
// parts in document order, knowing none of them. No DOM, no storage.
import { STATE_VERSION } from './state-doc.js';

// The version-1 document's keys and counters in the order every stored document has them;
// a part with a key of its own comes after these, in the order of registration.
const DOCUMENT_ORDER = ['map', 'counters', 'waypointSets', 'activeSetId', 'waypoints', 'tracks', 'routes', 'settings', 'gpxFiles'];
const COUNTER_ORDER = ['wpCounter', 'trackIdCounter', 'routeIdCounter', 'waypointSetIdCounter'];

const rankIn = (order, name, registered) => {
  const i = order.indexOf(name);
  return i >= 0 ? i : order.length + registered;
};

const parts = [];

// `counters` is the frame's own part: each part's counter, in their order. Each part
// restores its own counter from the document (its check reads ctx.doc.counters).
function countersPart(list) {
  return {
    key: 'counters',
    collect() {
      const named = list.filter((p) => p.counter).map((p, i) => [rankIn(COUNTER_ORDER, p.counter.name, i), p.counter]);
      named.sort((a, b) => a[0] - b[0]);
      return Object.fromEntries(named.map(([, c]) => [c.name, c.collect()]));
    },
    check: () => null,
    apply() {},
    clear() {},
  };
}

const REQUIRED = ['collect', 'check', 'apply', 'clear'];

/** Adds a feature's stored part (see docs/persistence.md); a key is registered once. */
export function registerStoredPart(part) {
  if (!part || typeof part.key !== 'string' || part.key === '' || part.key === 'version' || part.key === 'counters') {
    throw new TypeError('registerStoredPart: a part needs a key of its own');
  }
  for (const name of REQUIRED) if (typeof part[name] !== 'function') throw new TypeError(`registerStoredPart: ${part.key} lacks ${name}`);
  if (parts.some((p) => p.key === part.key)) throw new Error(`registerStoredPart: ${part.key} is registered already`);
  if (part.sync !== undefined) checkSyncEntry(part, parts);
  parts.push({ ...part, rank: rankIn(DOCUMENT_ORDER, part.key, parts.length) });
  parts.sort((a, b) => a.rank - b.rank);
}

const SYNC_REQUIRED = ['key', 'idOf', 'withId', 'renamed', 'stamp'];

// A part that sync carries names its kind once and says how its objects are keyed, copied and
// stamped when pulled; its tick in the sync window, when it has one, names its count's element.
function checkSyncEntry(part, registered) {
  const { sync } = part;
  if (!sync || typeof sync.kind !== 'string' || sync.kind === '') throw new TypeError(`registerStoredPart: ${part.key} syncs without a kind`);
  for (const name of SYNC_REQUIRED) if (typeof sync[name] !== 'function') throw new TypeError(`registerStoredPart: ${part.key} sync lacks ${name}`);
  if (sync.tick !== undefined && (typeof sync.tick?.label !== 'string' || typeof sync.tick.countId !== 'string' || typeof sync.tick.now !== 'function')) {
    throw new TypeError(`registerStoredPart: ${part.key} sync tick needs label, countId and now`);
  }
  if (registered.some((p) => p.sync?.kind === sync.kind)) throw new Error(`registerStoredPart: sync kind ${sync.kind} is registered already`);
}

/**
 * A part over a feature's pure rules ({ key, write(data), check, counter?: { name,
 * of(data) }, holdsData?, sync? }) and the data they write from (the store, or plain data in
 * tests): collect, the counter and the sync tick's count (`sync.tick.of(data)`) read `data`;
 * `more` adds apply, clear, fit, count.
 */
export function partOf(rules, data, more) {
  const part = { ...rules, collect: () => rules.write(data), ...more };
  if (rules.counter) part.counter = { name: rules.counter.name, collect: () => rules.counter.of(data) };
  const tick = rules.sync?.tick;
  if (tick) part.sync = { ...rules.sync, tick: { label: tick.label, countId: tick.countId, now: () => tick.of(data) } };
  return part;
}

/** Puts the frame's counters part among the given parts, in document order. */
export function inDocumentOrder(list) {
  const ranked = list.map((p, i) => ({ part: p, rank: p.rank ?? rankIn(DOCUMENT_ORDER, p.key, i) }));
  ranked.push({ part: countersPart(list), rank: DOCUMENT_ORDER.indexOf('counters') });
  return ranked.sort((a, b) => a.rank - b.rank).map((r) => r.part);
}

/** The registered parts that sync merges (those with a `sync` entry), in document order. */
export const syncedParts = () => parts.filter((p) => p.sync);

/** The registered parts in document order, the frame's counters among them. */
export const storedParts = () => inDocumentOrder(parts);

/** A new document of the parts' collected values; a part that yields undefined is left out. */
export function collectDocument(list = storedParts()) {
  const doc = { version: STATE_VERSION };
  for (const part of list) {
    const value = part.collect();
    if (value !== undefined) doc[part.key] = value;
  }
  return doc;
}

/**
 * Checks a document part by part, in order: { checked (clean values by key), skipped
 * (entries left out, by kind), repaired (values of a wrong type that took their default) }.
 * `current` holds the values a document may leave unchanged, `now` the ISO time.
 */
export function checkDocument(doc, { current = {}, now, skipped = {} } = {}, list = storedParts()) {
  const ctx = {
    doc, current, now, checked: {}, skipped, repaired: 0,
    skip(kind, n = 1) { skipped[kind] = (skipped[kind] || 0) + n; },
    repair(n = 1) { ctx.repaired += n; },
  };
  for (const part of list) ctx.checked[part.key] = part.check(doc[part.key], ctx);
  return ctx;
}

/** Whether a collected document holds the user's work by any part's measure. */
export const holdsData = (doc, list = storedParts()) => list.some((p) => p.holdsData && p.holdsData(doc[p.key]));
