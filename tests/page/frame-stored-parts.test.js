// The stored-part registry: whatever the order the features register in, the document keeps
// the version-1 key and counter order, a new feature's part comes after it, and a part that
// would break the document is refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  registerStoredPart, storedParts, inDocumentOrder, collectDocument, checkDocument, holdsData,
} from '../../page/frame/state/stored-parts.js';

const nothing = () => {};
const part = (key, value, extra = {}) => ({ key, collect: () => value, check: (v) => v, apply: nothing, clear: nothing, ...extra });
const counter = (name, n) => ({ counter: { name, collect: () => n } });

test('the document keeps the version-1 order of keys and counters, new parts after it', () => {
  // Registered in start-up order, not document order, with a new feature in between.
  const list = inDocumentOrder([
    part('settings', { iconSize: 16 }),
    part('gnss', { on: true }, counter('fixCounter', 9)),
    part('waypoints', [], counter('wpCounter', 1)),
    part('tracks', [], counter('trackIdCounter', 2)),
    part('map', undefined),
    part('routes', [], counter('routeIdCounter', 3)),
    part('waypointSets', [], counter('waypointSetIdCounter', 4)),
    part('activeSetId', null),
    part('gpxFiles', []),
    part('later', 1),
  ]);
  const doc = collectDocument(list);
  assert.deepEqual(Object.keys(doc),
    ['version', 'counters', 'waypointSets', 'activeSetId', 'waypoints', 'tracks', 'routes', 'settings', 'gpxFiles', 'gnss', 'later'],
    'a part that collects undefined (no map yet) is left out');
  assert.equal(JSON.stringify(doc.counters), '{"wpCounter":1,"trackIdCounter":2,"routeIdCounter":3,"waypointSetIdCounter":4,"fixCounter":9}');
});

test('each check sees the whole document and the parts checked before it; skips and repairs add up', () => {
  const list = inDocumentOrder([
    part('waypoints', null, { check: (v, ctx) => { ctx.skip('waypoints', 2); ctx.repair(); return { sets: ctx.checked.waypointSets, v }; } }),
    part('waypointSets', null, { check: (v, ctx) => { ctx.skip('waypointSets'); return v.length + ctx.doc.extra; } }),
    part('gnss', null, { check: (v) => (v === undefined ? 'empty' : v) }),
  ]);
  const ctx = checkDocument({ version: 1, waypointSets: [1, 2], waypoints: 'x', extra: 10 }, { now: 'T' }, list);
  assert.deepEqual(ctx.checked, { counters: null, waypointSets: 12, waypoints: { sets: 12, v: 'x' }, gnss: 'empty' });
  assert.deepEqual([ctx.skipped, ctx.repaired], [{ waypointSets: 1, waypoints: 2 }, 1]);
  assert.equal(holdsData({ waypoints: [] }, [part('waypoints', [], { holdsData: (v) => v.length > 0 })]), false);
  assert.equal(holdsData({ waypoints: [1] }, [part('waypoints', [], { holdsData: (v) => v.length > 0 })]), true);
});

test('a part without a key of its own or without its functions is refused, and a key is registered once', () => {
  const cases = [
    [null, /needs a key/], [{ ...part('', 1) }, /needs a key/], [part('version', 1), /needs a key/],
    [part('counters', 1), /needs a key/], [{ ...part('x1', 1), apply: undefined }, /x1 lacks apply/],
  ];
  for (const [p, message] of cases) assert.throws(() => registerStoredPart(p), message, JSON.stringify(p));
  registerStoredPart(part('once', 1));
  assert.throws(() => registerStoredPart(part('once', 2)), /once is registered already/);
  assert.deepEqual(storedParts().map((p) => p.key), ['counters', 'once']);
});
