import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  isSyncEmail, normalizeSyncEmail, readSyncConfigRecord, buildPushBody, mergePulled, serverSummary, formatSyncTime,
  syncHostName, dataMarks, changedKinds, allChecks,
} from '../../page/sync/sync-core.js';
import { registerPlainParts } from '../../page/state-document.js';

// The kinds are the registered stored parts: the features' own, as the page registers them.
registerPlainParts();
const ALL_CHECKS = allChecks();

const NOW = '2026-12-21T03:00:00.000Z';

const local = {
  version: 1,
  map: { center: { lat: 1, lng: 2 }, zoom: 9, layer: 'OpenStreetMap' },
  counters: { wpCounter: 8, trackIdCounter: 12, routeIdCounter: 3, waypointSetIdCounter: 6 },
  waypointSets: [{ id: 5, name: 'Мой', visible: true }],
  activeSetId: 5,
  waypoints: [{ lat: 1, lng: 1, name: 'L1', num: 7, setId: 5, source: 'desktop', syncedAt: null }],
  tracks: [{ id: 11, name: 'local track', points: [], source: 'desktop', syncedAt: null }],
  routes: [{ id: 2, name: 'local route', points: [], labels: [], source: 'desktop', syncedAt: null }],
  settings: { defaultRadius: 50 },
  gpxFiles: [{ name: 'l.gpx', content: '<gpx/>', importedAt: NOW, source: 'desktop', syncedAt: null }],
};

test('the address rule, its one form, and the stored record with its older key name and mixed case', () => {
  const addresses = [
    ['a@b.c', true], ['nav.1@mail.example.org', true], ['a b@c.d', false], ['a@bc', false],
    ['@b.c', false], ['a@.c', false], ['a@b.c.d', true], ['a@b.', false], ['a@@b.c', false], ['', false],
  ];
  for (const [a, ok] of addresses) assert.equal(isSyncEmail(a), ok, a);
  for (const [typed, used] of [[' NAV@Example.ORG\t', 'nav@example.org'], ['Штурман@Пример.РФ', 'штурман@пример.рф'], [undefined, '']]) {
    assert.equal(normalizeSyncEmail(typed), used, typed);
  }
  const records = [
    ['{"email":" a@b.c ","syncKey":"K1"}', { email: 'a@b.c', key: 'K1', storedEmail: 'a@b.c' }],
    ['{"email":"a@b.c","apiKey":"OLD"}', { email: 'a@b.c', key: 'OLD', storedEmail: 'a@b.c' }],
    ['{"email":"a@b.c","syncKey":"","apiKey":"OLD"}', { email: 'a@b.c', key: 'OLD', storedEmail: 'a@b.c' }],
    ['{"email":"a@b.c","syncKey":"NEW","apiKey":"OLD"}', { email: 'a@b.c', key: 'NEW', storedEmail: 'a@b.c' }],
    // As an older version kept it: used in lower case, the typed form kept to find its key.
    ['{"email":" NAV@Example.ORG ","syncKey":"K"}', { email: 'nav@example.org', key: 'K', storedEmail: 'NAV@Example.ORG' }],
    ['{"email":5}', { email: '', key: '', storedEmail: '' }],
    ['not json', null], ['[1]', null], ['null', null], [null, null],
  ];
  for (const [raw, want] of records) assert.deepEqual(readSyncConfigRecord(raw), want, String(raw));
  assert.equal(syncHostName('https://sync.example.org:8443/'), 'sync.example.org:8443');
});

test('the push body carries the selected kinds, keys in the protocol order', () => {
  const cases = [
    [ALL_CHECKS, ['version', 'counters', 'waypoints', 'waypointSets', 'activeSetId', 'tracks', 'routes', 'gpxFiles', 'map', 'settings']],
    [{ tracks: true }, ['version', 'counters', 'tracks', 'map', 'settings']],
    [{ waypoints: true, gpx: true }, ['version', 'counters', 'waypoints', 'waypointSets', 'activeSetId', 'gpxFiles', 'map', 'settings']],
    [{}, ['version', 'counters', 'map', 'settings']],
  ];
  for (const [checks, keys] of cases) {
    const body = buildPushBody(local, checks);
    assert.deepEqual(Object.keys(body), keys);
    assert.equal(body.version, 1);
    assert.equal(JSON.stringify(Object.keys(JSON.parse(JSON.stringify(body)))), JSON.stringify(keys));
  }
  assert.equal(buildPushBody(local, ALL_CHECKS).tracks, local.tracks);
});

test('the pull merge: selected kinds from the server with source and time, the others local', () => {
  const server = {
    version: 1, _source: 'phone', error: undefined,
    counters: { wpCounter: 3, trackIdCounter: 2, routeIdCounter: 9, waypointSetIdCounter: 2 },
    waypointSets: [{ id: 1, name: 'С сервера', visible: true }], activeSetId: 1,
    waypoints: [{ lat: 5, lng: 5, name: 'S1', num: 1, setId: 1 }, { lat: 6, lng: 6, name: 'S2', num: 2, setId: 1, source: 'web', syncedAt: '2020-01-01T00:00:00Z' }],
    tracks: [{ id: 1, name: 'server track', points: [] }],
    routes: [{ id: 4, name: 'server route', points: [], source: '', syncedAt: '' }],
    gpxFiles: [{ name: 's.gpx', content: '<gpx/>' }],
    map: { layer: 'Google' }, settings: { defaultRadius: 30 },
  };
  const cases = [
    {
      name: 'all kinds', checks: ALL_CHECKS,
      want: { waypoints: ['S1', 'S2'], tracks: ['server track'], routes: ['server route'], gpx: ['s.gpx'], sets: ['С сервера'], active: 1 },
      counters: server.counters,
    },
    {
      name: 'only tracks', checks: { tracks: true },
      want: { waypoints: ['L1'], tracks: ['server track'], routes: ['local route'], gpx: ['l.gpx'], sets: ['Мой'], active: 5 },
      // Kept kinds never count below the local counters; the pulled one is the server's.
      counters: { wpCounter: 8, trackIdCounter: 2, routeIdCounter: 9, waypointSetIdCounter: 6 },
    },
    {
      name: 'nothing', checks: {},
      want: { waypoints: ['L1'], tracks: ['local track'], routes: ['local route'], gpx: ['l.gpx'], sets: ['Мой'], active: 5 },
      counters: { wpCounter: 8, trackIdCounter: 12, routeIdCounter: 9, waypointSetIdCounter: 6 },
    },
  ];
  for (const c of cases) {
    const doc = mergePulled(server, local, c.checks, NOW);
    const names = (l) => (l || []).map((e) => e.name);
    assert.deepEqual(names(doc.waypoints), c.want.waypoints, c.name);
    assert.deepEqual(names(doc.tracks), c.want.tracks, c.name);
    assert.deepEqual(names(doc.routes), c.want.routes, c.name);
    assert.deepEqual(names(doc.gpxFiles), c.want.gpx, c.name);
    assert.deepEqual(names(doc.waypointSets), c.want.sets, c.name);
    assert.equal(doc.activeSetId, c.want.active, c.name);
    assert.deepEqual(doc.counters, c.counters, c.name);
    assert.equal('_source' in doc || 'error' in doc, false, c.name);
    assert.deepEqual(doc.map, server.map);
    assert.deepEqual(doc.settings, server.settings);
  }
  const all = mergePulled(server, local, ALL_CHECKS, NOW);
  // Own source and time stay; missing or empty ones take the server's name and the pull time.
  assert.deepEqual(all.waypoints.map((w) => [w.source, w.syncedAt]), [['phone', NOW], ['web', '2020-01-01T00:00:00Z']]);
  assert.deepEqual([all.tracks[0].source, all.tracks[0].syncedAt], ['phone', NOW]);
  assert.deepEqual([all.routes[0].source, all.routes[0].syncedAt], ['phone', NOW]);
  assert.deepEqual([all.gpxFiles[0].source, all.gpxFiles[0].syncedAt], ['phone', NOW]);
  // Local records are never altered by the merge.
  assert.equal(local.waypoints[0].syncedAt, null);
  assert.equal(server.waypoints[0].source, undefined);
});

test('the pull merge: missing lists, no source name, no counters', () => {
  const doc = mergePulled({ version: 1, tracks: [{ id: 1, name: 't' }] }, local, { waypoints: true, tracks: true }, NOW);
  // Selected waypoints that the server does not hold end up empty; the source falls back.
  assert.equal(doc.waypoints, undefined);
  assert.equal(doc.tracks[0].source, 'android');
  assert.deepEqual(doc.counters, { routeIdCounter: 3 });
  assert.deepEqual(doc.routes, local.routes);
});

test('the content summary and the shown time', () => {
  assert.equal(serverSummary({ waypoints: [1, 2], tracks: [1], routes: [] }), 'На сервере: 2 точек, 1 треков, 0 маршрутов');
  assert.equal(serverSummary({ gpxFiles: [1, 2, 3] }), 'На сервере: 0 точек, 0 треков, 0 маршрутов, 3 GPX');
  assert.equal(formatSyncTime(new Date(2026, 0, 5, 7, 8, 9)), '05.01.2026, 07:08:09');
});

test('change marks: which kinds changed since the last push or pull', () => {
  const marks = dataMarks(local);
  assert.deepEqual(changedKinds(local, marks), []);
  const moved = { ...local, tracks: [{ ...local.tracks[0], name: 'renamed' }] };
  assert.deepEqual(changedKinds(moved, marks), ['tracks']);
  // Never synced: every kind that holds data counts as changed; empty ones do not.
  assert.deepEqual(changedKinds(local, {}), ['waypoints', 'tracks', 'routes', 'gpx']);
  const empty = { waypoints: [], waypointSets: [{ id: 1, name: 'Основной', visible: true }], tracks: [], routes: [], gpxFiles: [] };
  assert.deepEqual(changedKinds(empty, {}), []);
  // Marks hold no data in the clear.
  assert.equal(JSON.stringify(dataMarks(local)).includes('L1'), false);
});
