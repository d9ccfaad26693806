// The three-way merge of sync documents: one table of cases, each a base (what the server held
// at the last sync), our document and the server's, and what the merge must give.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { mergeDocuments, baseOf, objectHash } from '../../page/sync/merge.js';
import { waypointRules } from '../../page/waypoints/stored-rules.js';
import { trackRules } from '../../page/tracks/stored-rules.js';
import { routeRules } from '../../page/routes/stored-rules.js';
import { gpxFileRules } from '../../page/formats/stored-rules.js';

// The features' pure rules in document order, as the page registers them.
const parts = [...waypointRules, trackRules, routeRules, gpxFileRules];

const w = (num, name, extra = {}) => ({ lat: 56, lng: 37, name, num, setId: 1, source: 'desktop', syncedAt: null, ...extra });
const t = (id, name, extra = {}) => ({ id, name, points: [{ lat: 1, lng: 2 }], ...extra });
const g = (name, content, importedAt = '2026-01-01T00:00:00Z') => ({ name, content, importedAt });
const set = (id, name) => ({ id, name, visible: true });
const doc = (parts = {}) => ({
  version: 1, counters: {}, waypointSets: [set(1, 'Набор 1')], activeSetId: 1,
  waypoints: [], tracks: [], routes: [], gpxFiles: [], map: { layer: 'OSM' }, settings: {}, ...parts,
});
const names = (list) => list.map((o) => o.name);

const klin = w(1, 'Клин');
const dmitrov = w(2, 'Дмитров');

const cases = [
  { name: 'nothing changed', base: doc({ waypoints: [klin] }), ours: doc({ waypoints: [klin] }), theirs: doc({ waypoints: [klin] }),
    want: { waypoints: ['Клин'] }, counts: { waypoints: { added: 0, local: 0 } } },
  { name: 'added on the server', base: doc({ waypoints: [klin] }), ours: doc({ waypoints: [klin] }),
    theirs: doc({ waypoints: [klin, dmitrov, w(3, 'Тверь'), w(4, 'Рогачёво')] }),
    want: { waypoints: ['Клин', 'Дмитров', 'Тверь', 'Рогачёво'] }, counts: { waypoints: { added: 3, local: 0 } } },
  { name: 'added here (the lost update: a pull or push never drops it)', base: doc(), ours: doc({ waypoints: [klin] }), theirs: doc({ tracks: [t(1, 'Утро')] }),
    want: { waypoints: ['Клин'], tracks: ['Утро'] }, counts: { waypoints: { local: 1 }, tracks: { added: 1 } } },
  { name: 'added on both sides under one id: both kept, ours renumbered', base: doc(), ours: doc({ waypoints: [w(5, 'Мой')] }),
    theirs: doc({ waypoints: [w(5, 'Их')], counters: { wpCounter: 6 } }),
    want: { waypoints: ['Их', 'Мой'] }, nums: [5, 6], counters: { wpCounter: 7 }, counts: { waypoints: { added: 1, clashes: 1 } } },
  { name: 'added on both sides, the same object: once', base: doc(), ours: doc({ waypoints: [klin] }),
    theirs: doc({ waypoints: [{ ...klin, source: 'android', syncedAt: '2026-01-01T00:00:00Z' }] }),
    want: { waypoints: ['Клин'] }, counts: { waypoints: { added: 0, clashes: 0 } } },
  { name: 'changed on the server only', base: doc({ tracks: [t(1, 'Утро')] }), ours: doc({ tracks: [t(1, 'Утро')] }),
    theirs: doc({ tracks: [t(1, 'Утро, правка')] }), want: { tracks: ['Утро, правка'] }, counts: { tracks: { changed: 1 } } },
  { name: 'changed here only', base: doc({ tracks: [t(1, 'Утро')] }), ours: doc({ tracks: [t(1, 'Утро, здесь')] }),
    theirs: doc({ tracks: [t(1, 'Утро')] }), want: { tracks: ['Утро, здесь'] }, counts: { tracks: { changed: 0, local: 1 } } },
  { name: 'changed on both sides: both kept, ours named for this device', base: doc({ routes: [t(1, 'Маршрут')] }),
    ours: doc({ routes: [t(1, 'Маршрут А')] }), theirs: doc({ routes: [t(1, 'Маршрут Б'), t(2, 'Другой')] }),
    want: { routes: ['Маршрут Б', 'Маршрут А (это устройство)', 'Другой'] }, ids: { routes: [1, 3, 2] },
    counts: { routes: { conflicts: 1, added: 1 } } },
  { name: 'deleted on the server, unchanged here: goes', base: doc({ waypoints: [klin, dmitrov] }), ours: doc({ waypoints: [klin, dmitrov] }),
    theirs: doc({ waypoints: [dmitrov] }), want: { waypoints: ['Дмитров'] }, counts: { waypoints: { deleted: 1 } } },
  { name: 'deleted here, unchanged on the server: goes', base: doc({ waypoints: [klin, dmitrov] }), ours: doc({ waypoints: [dmitrov] }),
    theirs: doc({ waypoints: [klin, dmitrov] }), want: { waypoints: ['Дмитров'] }, counts: { waypoints: { local: 1 } } },
  { name: 'deleted on the server, changed here: kept', base: doc({ waypoints: [klin] }), ours: doc({ waypoints: [w(1, 'Клин-2')] }),
    theirs: doc(), want: { waypoints: ['Клин-2'] }, counts: { waypoints: { local: 1 } } },
  { name: 'deleted here, changed on the server: kept', base: doc({ waypoints: [klin] }), ours: doc(),
    theirs: doc({ waypoints: [w(1, 'Клин-2')] }), want: { waypoints: ['Клин-2'] }, counts: { waypoints: { changed: 1 } } },
  { name: 'only the chosen kinds merge; the others stay ours', kinds: ['tracks'], base: doc(), ours: doc({ waypoints: [klin] }),
    theirs: doc({ waypoints: [dmitrov], tracks: [t(1, 'Утро')] }), want: { waypoints: ['Клин'], tracks: ['Утро'] } },
  { name: 'a set added on both sides under one id: ours and its waypoints move', base: doc(),
    ours: doc({ waypointSets: [set(1, 'Набор 1'), set(2, 'Мой набор')], activeSetId: 2, waypoints: [w(1, 'Клин', { setId: 2 })] }),
    theirs: doc({ waypointSets: [set(1, 'Набор 1'), set(2, 'Их набор')], waypoints: [w(7, 'Тверь', { setId: 2 })] }),
    want: { waypoints: ['Клин', 'Тверь'], waypointSets: ['Набор 1', 'Их набор', 'Мой набор'] },
    check: (d) => {
      assert.deepEqual(d.waypoints.map((x) => x.setId), [3, 2]);
      assert.equal(d.activeSetId, 3);
      assert.equal(d.counters.waypointSetIdCounter, 4);
    } },
  { name: 'a set renamed on both sides stays one set, the server\'s name', base: doc({ waypointSets: [set(1, 'Набор 1')] }),
    ours: doc({ waypointSets: [set(1, 'Наш')] }), theirs: doc({ waypointSets: [set(1, 'Их')] }), want: { waypointSets: ['Их'] } },
  { name: 'a set deleted on the server that a waypoint added here still names stays', base: doc({ waypointSets: [set(1, 'А'), set(2, 'Б')] }),
    ours: doc({ waypointSets: [set(1, 'А'), set(2, 'Б')], waypoints: [w(1, 'Клин', { setId: 2 })] }), theirs: doc({ waypointSets: [set(1, 'А')] }),
    want: { waypoints: ['Клин'], waypointSets: ['А', 'Б'] } },
  { name: 'GPX files: added on either side kept, the same file once', base: doc({ gpxFiles: [g('a.gpx', '<gpx/>')] }),
    ours: doc({ gpxFiles: [g('a.gpx', '<gpx/>'), g('b.gpx', '<gpx>b</gpx>')] }),
    theirs: doc({ gpxFiles: [g('a.gpx', '<gpx/>'), g('c.gpx', '<gpx>c</gpx>')] }),
    want: { gpxFiles: ['a.gpx', 'b.gpx', 'c.gpx'] }, counts: { gpx: { added: 1, local: 1 } } },
  { name: 'GPX files: one name and import time, different text on each side: both kept', base: doc(),
    ours: doc({ gpxFiles: [g('день 1.gpx', '<gpx>мой</gpx>')] }), theirs: doc({ gpxFiles: [g('день 1.gpx', '<gpx>их</gpx>')] }),
    want: { gpxFiles: ['день 1.gpx', 'день 1 (это устройство).gpx'] }, counts: { gpx: { clashes: 1 } } },
  { name: 'GPX files: deleted on the server goes', base: doc({ gpxFiles: [g('a.gpx', 'x')] }), ours: doc({ gpxFiles: [g('a.gpx', 'x')] }),
    theirs: doc(), want: { gpxFiles: [] }, counts: { gpx: { deleted: 1 } } },
  { name: 'an id repeated within one side: every object kept, the later ones renumbered', base: doc(),
    ours: doc({ tracks: [t(1, 'A'), t(1, 'A2')] }), theirs: doc({ tracks: [t(4, 'B'), t(4, 'B2')] }),
    want: { tracks: ['A', 'A2', 'B', 'B2'] }, ids: { tracks: [1, 5, 4, 6] } },
  { name: 'never synced (no base): the union, nothing deleted', base: null, ours: doc({ tracks: [t(1, 'A'), t(2, 'B')] }),
    theirs: doc({ tracks: [t(2, 'B'), t(3, 'C')] }), want: { tracks: ['A', 'B', 'C'] } },
];

test('three-way merge by object id', async (t) => {
  for (const c of cases) {
    await t.test(c.name, () => {
      const base = c.base ? baseOf(c.base, parts) : {};
      const inputs = JSON.stringify([c.ours, c.theirs]);
      const { doc: d, counts } = mergeDocuments({ base, ours: c.ours, theirs: c.theirs, kinds: c.kinds, parts });
      for (const [key, want] of Object.entries(c.want)) assert.deepEqual(names(d[key]), want, key);
      if (c.nums) assert.deepEqual(d.waypoints.map((x) => x.num), c.nums);
      for (const [key, ids] of Object.entries(c.ids || {})) assert.deepEqual(d[key].map((x) => x.id), ids);
      for (const [name, value] of Object.entries(c.counters || {})) assert.equal(d.counters[name], value, name);
      for (const [kind, want] of Object.entries(c.counts || {})) {
        for (const [what, n] of Object.entries(want)) assert.equal(counts[kind][what], n, `${kind}.${what}`);
      }
      // Every key of the result not merged is ours; the inputs are left as they were.
      assert.deepEqual(d.map, c.ours.map);
      assert.equal(JSON.stringify([c.ours, c.theirs]), inputs);
      if (c.check) c.check(d);
      // Ids stay unique in every merged list.
      for (const [key, id] of [['waypoints', 'num'], ['tracks', 'id'], ['routes', 'id'], ['waypointSets', 'id']]) {
        const ids = d[key].map((x) => x[id]);
        assert.equal(new Set(ids).size, ids.length, `${key} ids unique`);
      }
    });
  }
});

test('the object hash leaves the sync bookkeeping and key order out', () => {
  assert.equal(objectHash({ a: 1, b: [1, { c: 2, d: 3 }], source: 'x' }), objectHash({ b: [1, { d: 3, c: 2 }], a: 1, syncedAt: 'y' }));
  assert.notEqual(objectHash({ a: 1 }), objectHash({ a: 2 }));
});
