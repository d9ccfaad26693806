// The state document: building it from the page's data, reading it back, and the rules
// that make every restored id and number safe to hand out again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildAppState, parseStateText, planStateApply, isAppState, settingsForDocument, writtenIcon,
} from '../../page/state-document.js';

const SETTINGS_DEFAULTS = {
  iconSize: 16, trackWidth: 3, defaultRadius: 50, liveMarkerSize: 3, liveLabelSize: 3, oziEncoding: 'utf-8',
  colorWpt: '#df7a4a', colorTrack: '#4adf7a', colorRoute: '#4a8adf', colorRadiusFill: '#4a8adf',
  colorRadiusStroke: '#4a8adf', radiusOpacity: 15, colorOsrm: '#4a8adf', colorSearch: '#4a8adf',
  gnssSource: 'gpsd', gpsdAddress: 'localhost:2947', gnssDevice: '', gnssBaud: '4800',
};

// A working state as the page holds it: two sets (one hidden), waypoints in and out of
// sets, a synced one, device symbol names, a finished and a hidden track with point data,
// a track being drawn, a finished route and one being built, a kept GPX file.
function representativeData() {
  const sets = [
    { id: 1, name: 'Основной', visible: true, waypoints: [] },
    { id: 3, name: 'Скрытый <b>', visible: false, waypoints: [] },
  ];
  const wp = (fields) => ({ desc: '', icon: '⬤', color: '#df7a4a', radius: 50, setId: null, ...fields });
  const waypoints = [
    wp({ name: 'КП1', lat: 55.75, lng: 37.62, num: 1, setId: 1, desc: 'брод', icon: 'flag, red', ele: 152.5, time: '2024-05-01T13:00:00+03:00' }),
    wp({ name: 'КП2', lat: -33.9, lng: -70.6, num: 2, setId: 1, icon: 'Some Unknown Sym', radius: 0 }),
    wp({ name: 'скрытая', lat: 56, lng: 38, num: 4, setId: 3, icon: '🚩', radius: 12.5 }),
    wp({ name: 'вне набора', lat: 57, lng: 39, num: 5, color: '#112233', source: 'android', syncedAt: '2024-05-01T10:00:00.000Z' }),
  ];
  sets[0].waypoints.push(waypoints[0], waypoints[1]);
  sets[1].waypoints.push(waypoints[2]);
  const track = (fields) => ({ color: '#df4a4a', width: 3, pointSize: 3, pointsData: [], visible: true, isNew: false, ...fields });
  const tracks = [
    track({
      id: 1, name: 'Заезд', points: [{ lat: 55, lng: 37 }, { lat: 55.1, lng: 37.1 }, { lat: 55.2, lng: 37.3 }],
      pointsData: [{ time: '2024-05-01T10:00:00Z', ele: 150, speed: 3.5 }, {}, { hr: 120, name: 'x' }],
    }),
    track({ id: 2, name: 'Скрытый', points: [{ lat: 1, lng: 2 }, { lat: 3, lng: 4 }], visible: false, pointSize: 0, width: 8 }),
    track({ id: 4, name: 'Рисуется', points: [{ lat: 5, lng: 6 }], isNew: true }),
  ];
  const routes = [
    { id: 1, name: 'Маршрут 1', color: '#df4a4a', points: [{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }], labels: ['КП1', 'Финиш'], _hidden: true },
    { id: 2, name: 'Строится', color: '#4a8adf', points: [{ lat: 3, lng: 3 }], labels: ['КП1'], _hidden: false },
  ];
  return {
    waypoints, waypointSets: sets, activeSetId: 3, tracks, routes,
    importedGpxFiles: [{ name: 'a.gpx', content: '<gpx/>', importedAt: '2024-05-01T07:00:00.000Z', source: 'desktop', syncedAt: null }],
    wpCounter: 6, trackIdCounter: 5, routeIdCounter: 3, waypointSetIdCounter: 4,
    currentTrackDraw: null, currentRouteDraw: null,
  };
}

const MAP = { center: { lat: 55.7, lng: 37.6 }, zoom: 0, layer: 'Спутник Google' };
const RAW_SETTINGS = { ...SETTINGS_DEFAULTS, iconSize: '24', defaultRadius: '120.7', radiusOpacity: '35', colorTrack: '#ABCDEF', oziEncoding: 'windows-1251' };

function representativeDoc() {
  const data = representativeData();
  data.currentTrackDraw = data.tracks[2];
  data.currentRouteDraw = data.routes[1];
  return buildAppState({ map: MAP, data, settings: RAW_SETTINGS });
}

// The page's data as the controller builds it from a plan (without map objects).
function dataFromPlan(plan) {
  const waypointSets = plan.sets.map((s) => ({ ...s, waypoints: [] }));
  const waypoints = plan.waypoints.map(({ record, inSet }) => {
    if (inSet) waypointSets.find((s) => s.id === record.setId).waypoints.push(record);
    return record;
  });
  return {
    waypoints, waypointSets, activeSetId: plan.activeSetId,
    tracks: plan.tracks.map((t) => ({ ...t, isNew: false })),
    routes: plan.routes.map((r) => ({ ...r, _hidden: false })),
    importedGpxFiles: plan.gpxFiles,
    ...plan.counters,
  };
}

const roundTrip = (doc) => planStateApply(parseStateText(JSON.stringify(doc)).state, { waypointSetIdCounter: 1, activeSetId: null });

test('the written document has the version-1 shape', () => {
  const doc = representativeDoc();
  assert.deepEqual(Object.keys(doc), ['version', 'map', 'counters', 'waypointSets', 'activeSetId', 'waypoints', 'tracks', 'routes', 'settings', 'gpxFiles']);
  assert.equal(doc.version, 1);
  assert.deepEqual(doc.map, MAP);
  assert.deepEqual(doc.counters, { wpCounter: 6, trackIdCounter: 5, routeIdCounter: 3, waypointSetIdCounter: 4 });
  assert.deepEqual(doc.waypointSets, [{ id: 1, name: 'Основной', visible: true }, { id: 3, name: 'Скрытый <b>', visible: false }]);
  assert.equal(doc.activeSetId, 3);

  assert.deepEqual(doc.waypoints[0], {
    lat: 55.75, lng: 37.62, name: 'КП1', desc: 'брод', icon: '🔴', color: '#df7a4a', radius: 50, num: 1, setId: 1,
    ele: 152.5, time: '2024-05-01T13:00:00+03:00', source: 'desktop', syncedAt: null,
  });
  assert.ok(!('ele' in doc.waypoints[1]) && !('time' in doc.waypoints[1]), 'no elevation or time is written when there is none');
  assert.equal(doc.waypoints[1].icon, 'Some Unknown Sym', 'an unknown symbol name is written unchanged');
  assert.ok(!('desc' in doc.waypoints[1]), 'an empty description is left out');
  assert.ok(!('setId' in doc.waypoints[3]), 'a waypoint in no set has no setId');
  assert.equal(doc.waypoints[3].source, 'android');
  assert.equal(doc.waypoints[3].syncedAt, '2024-05-01T10:00:00.000Z');

  assert.deepEqual(doc.tracks.map((t) => t.id), [1, 2], 'the track drawn for the first time is left out');
  assert.deepEqual(Object.keys(doc.tracks[0]), ['id', 'name', 'color', 'width', 'pointSize', 'points', 'pointsData', 'visible', 'source', 'syncedAt']);
  assert.deepEqual(doc.tracks[0].pointsData[0], { time: '2024-05-01T10:00:00Z', ele: 150, speed: 3.5 });
  assert.equal(doc.tracks[1].visible, false);
  assert.deepEqual(doc.routes.map((r) => r.id), [1, 2], 'the route being built is kept');
  assert.deepEqual(Object.keys(doc.routes[0]), ['id', 'name', 'color', 'points', 'labels', 'source', 'syncedAt']);
  assert.deepEqual(doc.settings, { ...SETTINGS_DEFAULTS, iconSize: 24, defaultRadius: 120, radiusOpacity: 35, colorTrack: '#ABCDEF', oziEncoding: 'windows-1251' });
  assert.deepEqual(doc.gpxFiles, [{ name: 'a.gpx', content: '<gpx/>', importedAt: '2024-05-01T07:00:00.000Z', source: 'desktop', syncedAt: null }]);
});

test('the document shares nothing with the live records', () => {
  const data = representativeData();
  const doc = buildAppState({ map: MAP, data, settings: {} });
  doc.tracks[0].points[0].lat = 0;
  doc.tracks[0].pointsData[0].ele = 0;
  doc.routes[0].labels[0] = 'x';
  assert.equal(data.tracks[0].points[0].lat, 55);
  assert.equal(data.tracks[0].pointsData[0].ele, 150);
  assert.equal(data.routes[0].labels[0], 'КП1');
});

test('a written document read back and written again is the same document', () => {
  const doc = representativeDoc();
  const plan = roundTrip(doc);
  assert.deepEqual(plan.skipped, { waypointSets: 0, waypoints: 0, tracks: 0, routes: 0, gpxFiles: 0, points: 0 });
  assert.equal(plan.repaired, 0, 'a written document has nothing to repair');
  const again = buildAppState({ map: { center: plan.map.center, zoom: plan.map.zoom, layer: plan.map.layer }, data: dataFromPlan(plan), settings: plan.settings });
  assert.deepEqual(again, doc);
});

test('reading places waypoints in their sets and keeps hidden ones off the map', () => {
  const plan = roundTrip(representativeDoc());
  assert.deepEqual(plan.sets, [{ id: 1, name: 'Основной', visible: true }, { id: 3, name: 'Скрытый <b>', visible: false }]);
  assert.equal(plan.activeSetId, 3);
  assert.deepEqual(plan.waypoints.map((w) => [w.record.name, w.record.setId, w.inSet, w.show]), [
    ['КП1', 1, true, true], ['КП2', 1, true, true], ['скрытая', 3, true, false], ['вне набора', null, false, true],
  ]);
  assert.equal(plan.tracks[1].pointSize, 0, 'point size 0 survives');
  assert.equal(plan.tracks[1].visible, false);
  assert.deepEqual(plan.routes[1].labels, ['КП1']);
  assert.deepEqual(plan.map, { layer: 'Спутник Google', center: { lat: 55.7, lng: 37.6 }, zoom: 0 }, 'zoom 0 counts');
});

test('which texts are documents to restore', () => {
  const cases = [
    [undefined, 'empty'], ['', 'empty'], ['   ', 'empty'],
    ['{"version":1,', 'not-json'], ['<html>', 'not-json'],
    ['null', 'not-object'], ['[1,2]', 'not-object'], ['"text"', 'not-object'], ['42', 'not-object'],
    ['{"version":2,"waypoints":[]}', 'version'], ['{"version":"1"}', 'version'], ['{"waypoints":[]}', 'version'],
  ];
  for (const [text, reason] of cases) assert.equal(parseStateText(text).reason, reason, String(text));
  assert.deepEqual(parseStateText('{"version":1}').state, { version: 1 });
  assert.equal(isAppState({ version: 1 }), true);
  assert.equal(isAppState([]), false);
});

test('counters: taken from the document, else derived, and never at or below an id in use', () => {
  const wps = (nums) => nums.map((num) => ({ lat: 1, lng: 1, num }));
  const ids = (list) => list.map((id) => ({ id, points: [] }));
  const cases = [
    // [document, expected counters]
    [{ waypoints: wps([3, 7, 5]), tracks: ids([1, 2]), routes: ids([1]) },
      { wpCounter: 8, trackIdCounter: 3, routeIdCounter: 2, waypointSetIdCounter: 4 }],
    [{ counters: { wpCounter: 20, trackIdCounter: 9, routeIdCounter: 4, waypointSetIdCounter: 12 }, waypoints: wps([1]), tracks: ids([1]), routes: ids([1]), waypointSets: [{ id: 1 }] },
      { wpCounter: 20, trackIdCounter: 9, routeIdCounter: 4, waypointSetIdCounter: 12 }],
    [{ counters: { wpCounter: 2, trackIdCounter: 2, routeIdCounter: 1, waypointSetIdCounter: 2 }, waypoints: wps([1, 9]), tracks: ids([5, 7]), routes: ids([3]), waypointSets: [{ id: 6 }] },
      { wpCounter: 10, trackIdCounter: 8, routeIdCounter: 4, waypointSetIdCounter: 7 }],
    [{ counters: { wpCounter: 0, trackIdCounter: 0, routeIdCounter: 'x' }, waypoints: wps([4]), tracks: ids([5, 7]) },
      { wpCounter: 5, trackIdCounter: 8, routeIdCounter: 1, waypointSetIdCounter: 4 }],
    [{ counters: { wpCounter: 30, trackIdCounter: 30, routeIdCounter: 30, waypointSetIdCounter: 30 } },
      { wpCounter: 1, trackIdCounter: 1, routeIdCounter: 1, waypointSetIdCounter: 4 }],
  ];
  for (const [doc, expected] of cases) {
    const plan = planStateApply({ version: 1, ...doc }, { waypointSetIdCounter: 4 });
    assert.deepEqual(plan.counters, expected, JSON.stringify(doc));
  }
});

test('ids: repeated or missing ones get fresh ids above every stored one', () => {
  const plan = planStateApply({
    version: 1,
    tracks: [{ id: 2, points: [] }, { id: 2, points: [] }, { points: [] }, { id: 'x', points: [] }, { id: 5, points: [] }],
    routes: [{ id: 1.5, points: [] }, { id: 1, points: [] }],
    waypoints: [{ lat: 1, lng: 1, num: 3 }, { lat: 1, lng: 1 }, { lat: 1, lng: 1, num: -1 }],
  });
  assert.deepEqual(plan.tracks.map((t) => t.id), [2, 6, 7, 8, 5]);
  assert.deepEqual(plan.tracks.map((t) => t.name), ['Трек 2', 'Трек 6', 'Трек 7', 'Трек 8', 'Трек 5']);
  assert.equal(plan.counters.trackIdCounter, 9);
  assert.deepEqual(plan.routes.map((r) => r.id), [2, 1]);
  assert.deepEqual(plan.waypoints.map((w) => [w.record.num, w.record.name]), [[3, 'wp3'], [4, 'wp4'], [5, 'wp5']]);
  assert.equal(plan.counters.wpCounter, 6);
});

test('sets: none restored, unknown set ids, repeated ids, the active set', () => {
  const noSets = planStateApply({ version: 1, waypointSets: [], activeSetId: 7, waypoints: [{ lat: 1, lng: 2, setId: 1 }] },
    { waypointSetIdCounter: 9, activeSetId: 2 });
  assert.deepEqual(noSets.sets, []);
  assert.equal(noSets.activeSetId, 2, 'without sets the active set id stays');
  assert.equal(noSets.counters.waypointSetIdCounter, 9, 'without sets the set counter stays');
  assert.deepEqual([noSets.waypoints[0].record.setId, noSets.waypoints[0].inSet, noSets.waypoints[0].show], [1, false, true]);

  const sets = [{ id: 2, name: 'A' }, { id: 2, name: 'B' }, { id: 0, name: 'C' }, { name: 'D' }, 'x', { id: 5, name: '', visible: 'no' }];
  const cases = [
    [5, 5], [0, 2], [null, 2], [undefined, 2], [99, 2], ['5', 2],
  ];
  for (const [activeSetId, expected] of cases) {
    const plan = planStateApply({ version: 1, waypointSets: sets, activeSetId });
    assert.equal(plan.activeSetId, expected, `activeSetId ${activeSetId}`);
    assert.deepEqual(plan.sets, [{ id: 2, name: 'A', visible: true }, { id: 5, name: 'Набор 5', visible: true }]);
    assert.equal(plan.skipped.waypointSets, 4);
  }
});

test('missing and broken fields take their defaults; unreadable entries are skipped', () => {
  const plan = planStateApply({
    version: 1,
    waypoints: [{ lat: 10, lng: 20, num: 1 }, { lat: 'x', lng: 1 }, null, { lat: 1, lng: 2, num: 2, radius: -5, color: '', icon: '', name: 7 }],
    tracks: [
      { id: 1, points: [{ lat: 1, lng: 1 }, { lat: 'bad' }, { lat: 2, lng: 2 }, null], pointsData: [{ ele: 1 }, { ele: 2 }, null, { ele: 4 }, { ele: 5 }], width: 20, pointSize: 3.5, color: '' },
      { id: 2 }, 'not a track',
    ],
    routes: [{ id: 3, points: [{ lat: 1, lng: 1 }, {}, { lat: 2, lng: 2 }], labels: ['A', 'B'] }, { id: 4, points: [{ lat: 0, lng: 0 }] }],
    gpxFiles: [{ name: 'x.gpx', content: 'text' }, { name: 'no content' }],
    settings: { iconSize: null, trackWidth: '5', defaultRadius: -1, colorWpt: 'red', colorTrack: '#AbCdEf', radiusOpacity: 'abc', liveMarkerSize: 4.9, oziEncoding: 'WINDOWS-1251' },
  }, {}, '2024-06-01T00:00:00.000Z');
  assert.deepEqual(plan.waypoints[0].record, {
    name: 'wp1', desc: '', icon: '⬤', color: '#df7a4a', radius: 0, lat: 10, lng: 20, num: 1, setId: null, source: 'desktop', syncedAt: null,
  });
  assert.deepEqual([plan.waypoints[1].record.radius, plan.waypoints[1].record.color, plan.waypoints[1].record.icon, plan.waypoints[1].record.name], [0, '#df7a4a', '⬤', '7']);
  assert.equal(plan.skipped.waypoints, 2);

  const [t1, t2] = plan.tracks;
  assert.deepEqual(t1.points, [{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }]);
  assert.deepEqual(t1.pointsData, [{ ele: 1 }, {}], 'entries follow their points; entries beyond the points go');
  assert.deepEqual([t1.width, t1.pointSize, t1.color, t1.visible, t1.source, t1.syncedAt], [undefined, undefined, '#df4a4a', true, 'desktop', null]);
  assert.deepEqual([t2.points, t2.pointsData, t2.name, t2.color], [[], [], 'Трек 2', '#4adf7a']);
  assert.equal(plan.skipped.tracks, 1);
  assert.deepEqual(plan.routes[0].points, [{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }]);
  assert.deepEqual(plan.routes[0].labels, ['A'], 'a label goes with its unreadable point');
  assert.deepEqual([plan.routes[1].labels, plan.routes[1].color, plan.routes[1].name], [[], '#4adf7a', 'Маршрут 4']);
  assert.equal(plan.skipped.points, 3);

  assert.deepEqual(plan.gpxFiles, [{ name: 'x.gpx', content: 'text', importedAt: '2024-06-01T00:00:00.000Z', source: 'desktop', syncedAt: null }]);
  assert.deepEqual(plan.settings, { trackWidth: 5, colorTrack: '#AbCdEf', liveMarkerSize: 4 });
});

test('a document without parts leaves everything empty and the view alone', () => {
  const plan = planStateApply({ version: 1 }, { waypointSetIdCounter: 3, activeSetId: 1 });
  assert.deepEqual([plan.sets, plan.waypoints, plan.tracks, plan.routes, plan.gpxFiles], [[], [], [], [], []]);
  assert.equal(plan.settings, null);
  assert.equal(plan.map, null);
  assert.deepEqual(plan.counters, { wpCounter: 1, trackIdCounter: 1, routeIdCounter: 1, waypointSetIdCounter: 3 });
  assert.deepEqual(planStateApply({ version: 1, map: { center: { lat: 1, lng: 2 } } }).map, {}, 'a centre without zoom is not a view');
  for (const junk of [null, 7, 'text', []]) assert.deepEqual(planStateApply(junk).waypoints, []);
});

test('settings in the document: every key with its fallback', () => {
  assert.deepEqual(settingsForDocument(undefined), SETTINGS_DEFAULTS);
  const raw = { defaultRadius: '-3', iconSize: 'abc', colorWpt: '', radiusOpacity: '40.9', trackWidth: 6 };
  assert.deepEqual(settingsForDocument(raw), { ...SETTINGS_DEFAULTS, radiusOpacity: 40, trackWidth: 6 });
});

test('icons: device symbol names become symbols, symbols stay', () => {
  const cases = [['flag, red', '🔴'], ['  Flag, Red ', '🔴'], ['CAMPGROUND', '⛺'], ['Unknown thing', 'Unknown thing'],
    ['⬤', '⬤'], ['🚩', '🚩'], ['ab', 'ab'], ['', ''], [undefined, undefined]];
  for (const [icon, written] of cases) assert.equal(writtenIcon(icon), written, String(icon));
});

test('a huge document (a long rally log) goes through in both directions', () => {
  const N = 250000;
  const points = new Array(N);
  const pointsData = new Array(N);
  for (let i = 0; i < N; i++) {
    points[i] = { lat: 55 + i * 1e-5, lng: 37 + i * 1e-5 };
    pointsData[i] = { time: new Date(Date.UTC(2024, 4, 1) + i * 1000).toISOString(), ele: 100 + (i % 50), speed: 10 };
  }
  const waypoints = Array.from({ length: 5000 }, (_, i) => ({ name: 'КП' + (i + 1), desc: '', icon: '⬤', color: '#df7a4a', radius: 50, lat: 55, lng: 37, num: i + 1, setId: 1 }));
  const data = {
    waypoints, waypointSets: [{ id: 1, name: 'Набор 1', visible: true, waypoints }], activeSetId: 1,
    tracks: [{ id: 1, name: 'Ралли', color: '#df4a4a', width: 3, pointSize: 3, points, pointsData, visible: true }],
    routes: [], importedGpxFiles: [], wpCounter: 5001, trackIdCounter: 2, routeIdCounter: 1, waypointSetIdCounter: 2,
  };
  const text = JSON.stringify(buildAppState({ map: MAP, data, settings: {} }));
  assert.ok(text.length > 20e6, `a document of ${text.length} characters`);
  const plan = planStateApply(parseStateText(text).state);
  assert.equal(plan.tracks[0].points.length, N);
  assert.deepEqual(plan.tracks[0].pointsData[N - 1], pointsData[N - 1]);
  assert.equal(plan.waypoints.length, 5000);
  assert.equal(plan.counters.wpCounter, 5001);
});

// Values of a wrong type in every field of every kind of entry: an object named as a
// text ({"toString": 1} throws when formatted), lists, booleans, texts for numbers.
test('fields of a wrong type fall back to their defaults and never reach the records', () => {
  const bad = { toString: 1 };
  const doc = JSON.parse(JSON.stringify({
    version: 1,
    waypointSets: [{ id: 1, name: bad, visible: true }],
    activeSetId: 1,
    waypoints: [
      { lat: 55, lng: 37, num: 1, setId: 1, name: bad, desc: [], icon: {}, color: 5, radius: '50', source: bad, syncedAt: {} },
      { lat: 56, lng: 38, num: 2, setId: bad, name: 'КП2', desc: 'брод', syncedAt: '2024-05-01T10:00:00.000Z' },
    ],
    tracks: [{
      id: 1, name: bad, color: [], width: '3', pointSize: true, visible: true, source: 7, syncedAt: 12,
      points: [{ lat: 55, lng: 37 }, { lat: 55.1, lng: 37.1 }],
      pointsData: [{ time: bad, ele: '150', speed: 3.5, hr: {}, name: 'x', note: 'не из этой программы' }, { ele: 151, time: '2024-05-01T10:00:00Z' }],
    }],
    routes: [{ id: 1, name: bad, color: {}, points: [{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }], labels: [bad, 'Финиш'], source: [], syncedAt: bad }],
    gpxFiles: [{ name: bad, content: '<gpx/>', importedAt: bad, source: bad, syncedAt: [] }],
  }));
  const plan = planStateApply(doc, {}, '2024-06-01T00:00:00.000Z');
  assert.deepEqual(plan.sets, [{ id: 1, name: 'Набор 1', visible: true }]);
  assert.deepEqual(plan.waypoints.map((w) => w.record), [
    { name: 'wp1', desc: '', icon: '⬤', color: '#df7a4a', radius: 0, lat: 55, lng: 37, num: 1, setId: 1, source: 'desktop', syncedAt: null },
    { name: 'КП2', desc: 'брод', icon: '⬤', color: '#df7a4a', radius: 0, lat: 56, lng: 38, num: 2, setId: null, source: 'desktop', syncedAt: '2024-05-01T10:00:00.000Z' },
  ]);
  assert.deepEqual(plan.waypoints.map((w) => w.inSet), [true, false]);
  const [track] = plan.tracks;
  assert.deepEqual([track.name, track.color, track.width, track.pointSize, track.source, track.syncedAt], ['Трек 1', '#df4a4a', undefined, undefined, '7', null]);
  assert.deepEqual(track.pointsData, [{ speed: 3.5, name: 'x' }, { ele: 151, time: '2024-05-01T10:00:00Z' }]);
  const [route] = plan.routes;
  assert.deepEqual([route.name, route.color, route.labels, route.source, route.syncedAt], ['Маршрут 1', '#df4a4a', ['', 'Финиш'], 'desktop', null]);
  assert.deepEqual(plan.gpxFiles, [{ name: '', content: '<gpx/>', importedAt: '2024-06-01T00:00:00.000Z', source: 'desktop', syncedAt: null }]);
  // Every text field holds a string, so the page can show and write each one.
  for (const text of [...plan.waypoints.flatMap((w) => [w.record.name, w.record.desc, w.record.icon, w.record.color]), track.name, route.name, ...route.labels]) {
    assert.equal(typeof text, 'string');
  }
});

// A value of a wrong type changes the document at the next save, so it is counted (the
// restore then keeps a copy); a missing field or null is normal for an older document.
test('values of a wrong type are counted as repaired, missing ones are not', () => {
  const bad = { toString: 1 };
  const wp = (fields) => ({ waypoints: [{ lat: 1, lng: 2, num: 1, ...fields }] });
  const track = (fields) => ({ tracks: [{ id: 1, points: [{ lat: 1, lng: 2 }], ...fields }] });
  const route = (fields) => ({ routes: [{ id: 1, points: [{ lat: 1, lng: 2 }], ...fields }] });
  const cases = [
    // [what, document parts, values repaired]
    ['waypoint name', wp({ name: bad }), 1],
    ['waypoint desc', wp({ desc: ['не текст'] }), 1],
    ['waypoint colour', wp({ color: 5 }), 1],
    ['waypoint syncedAt', wp({ syncedAt: {} }), 1],
    ['waypoint radius, set id, source', wp({ radius: '50', setId: bad, source: [] }), 3],
    ['waypoint elevation, time', wp({ ele: '152', time: 5 }), 2],
    ['track name, colour, syncedAt', track({ name: bad, color: [], syncedAt: 12 }), 3],
    ['track width, visibility', track({ width: '3', visible: 'no' }), 2],
    ['track point data', track({ pointsData: [{ time: bad, ele: '150', speed: 3 }] }), 2],
    ['route name, label', route({ name: bad, labels: [bad] }), 2],
    ['route colour, syncedAt', route({ color: {}, syncedAt: bad }), 2],
    ['set name', { waypointSets: [{ id: 1, name: bad }] }, 1],
    ['GPX file name, time', { gpxFiles: [{ name: bad, content: '<gpx/>', importedAt: 5 }] }, 2],
    ['active set', { activeSetId: 'x' }, 1],
    ['waypoint with nothing but its position', wp({}), 0],
    ['waypoint fields null', wp({ name: null, desc: null, color: null, syncedAt: null, setId: null, radius: null }), 0],
    ['waypoint name and desc as numbers', wp({ name: 7, desc: 0 }), 0],
    ['bare track, route, set, file', { ...track({}), ...route({}), waypointSets: [{ id: 1 }], gpxFiles: [{ content: '' }] }, 0],
    ['track with null fields', track({ name: null, color: null, syncedAt: null, pointsData: [{ time: null }, null] }), 0],
  ];
  for (const [what, parts, repaired] of cases) {
    const plan = planStateApply(JSON.parse(JSON.stringify({ version: 1, ...parts })));
    assert.equal(plan.repaired, repaired, what);
    assert.deepEqual(plan.skipped, { waypointSets: 0, waypoints: 0, tracks: 0, routes: 0, gpxFiles: 0, points: 0 }, what);
  }
});
