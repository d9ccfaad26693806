import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  writeWaypointsGpx, writeDataGpx, writeTracksGpx, writeRoutesGpx,
  writeSyncedWaypointsGpx, writeSyncedTrackGpx, writeSyncedRouteGpx, planSyncedGpxFiles, QVL_NS,
} from '../../page/formats/gpx-write.js';
import { exportFileName, fileBaseName } from '../../page/formats/names.js';

const NS = 'http://www.topografix.com/GPX/1/1';
const DECL = '<?xml version="1.0" encoding="UTF-8"?>';

// A small data set: a waypoint with everything set (an elevation to round, a time with an
// offset to keep as it is), one with nothing but a hostile name,
// a track whose second point has a not-a-number elevation and whose third has no data
// entry, an empty track still being drawn, and a route with one empty label.
const waypoints = [
  { name: 'КП1', desc: 'Брод', icon: '🚩', color: '#ff0000', radius: 12.5, lat: 55.7500004, lng: 37.6000006, num: 1, setId: 1, source: 'android', syncedAt: '2024-05-01T10:00:00Z', ele: 152.26, time: '2024-05-01T13:00:00+03:00' },
  { name: 'Tom & "Jerry\'s" <x>', desc: '', icon: '', color: '', radius: 0, lat: -33.8688, lng: -151.2093, num: 2, setId: 1 },
];
const tracks = [
  {
    id: 1, name: 'Трек 1', color: '#4adf7a', source: 'desktop', syncedAt: null,
    points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.2, lng: 37.2 }, { lat: 55.3, lng: 37.3 }],
    pointsData: [{ ele: 150.26, time: '2024-05-01T10:00:00Z', speed: 3 }, { ele: NaN, time: '' }],
  },
  { id: 2, name: 'empty', color: '', points: [], pointsData: [] },
];
const routes = [
  { id: 1, name: 'Маршрут 1', color: '#df4a4a', points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.3, lng: 37.3 }], labels: ['Старт', ''] },
];

const TRK1_POINTS = [
  '<trkpt lat="55.100000" lon="37.100000"><ele>150.3</ele><time>2024-05-01T10:00:00Z</time></trkpt>',
  '<trkpt lat="55.200000" lon="37.200000"></trkpt>',
  '<trkpt lat="55.300000" lon="37.300000"></trkpt>',
];
const RTE_FLAT = '<rte><name>Маршрут 1</name><rtept lat="55.100000" lon="37.100000"><name>Старт</name></rtept>'
  + '<rtept lat="55.300000" lon="37.300000"><name>КП2</name></rtept></rte>';

test('writer A: waypoints indented, two spaces a level', () => {
  const expected = [
    DECL,
    `<gpx version="1.1" creator="QVL" xmlns="${NS}" xmlns:qvl="${QVL_NS}">`,
    '  <wpt lat="55.750000" lon="37.600001">',
    '    <ele>152.3</ele>',
    '    <time>2024-05-01T13:00:00+03:00</time>',
    '    <name>КП1</name>',
    '    <desc>Брод</desc>',
    '    <sym>🚩</sym>',
    '    <extensions>',
    '      <qvl:color>#ff0000</qvl:color>',
    '      <qvl:radius>12.5</qvl:radius>',
    '    </extensions>',
    '  </wpt>',
    '  <wpt lat="-33.868800" lon="-151.209300">',
    '    <name>Tom &amp; &quot;Jerry&apos;s&quot; &lt;x&gt;</name>',
    '    <sym>⬤</sym>',
    '    <extensions>',
    '      <qvl:color>#df7a4a</qvl:color>',
    '      <qvl:radius>0</qvl:radius>',
    '    </extensions>',
    '  </wpt>',
    '</gpx>',
  ].join('\n');
  assert.equal(writeWaypointsGpx(waypoints), expected);
});

test('writer B: one line per waypoint, then routes and tracks on one line', () => {
  const root = `<gpx version="1.1" creator="QVL" xmlns="${NS}" xmlns:qvl="${QVL_NS}">`;
  const wpt1 = '<wpt lat="55.750000" lon="37.600001"><ele>152.3</ele><time>2024-05-01T13:00:00+03:00</time><name>КП1</name><desc>Брод</desc><sym>🚩</sym>'
    + '<extensions><qvl:color>#ff0000</qvl:color><qvl:radius>12.5</qvl:radius></extensions></wpt>';
  const wpt2 = '<wpt lat="-33.868800" lon="-151.209300"><name>Tom &amp; &quot;Jerry&apos;s&quot; &lt;x&gt;</name><sym>⬤</sym>'
    + '<extensions><qvl:color>#df7a4a</qvl:color><qvl:radius>0</qvl:radius></extensions></wpt>';
  // Routes before tracks: the order of the GPX 1.1 schema.
  const rest = RTE_FLAT + `<trk><name>Трек 1</name><trkseg>${TRK1_POINTS.join('')}</trkseg></trk>`
    + '<trk><name>empty</name><trkseg></trkseg></trk></gpx>';
  assert.equal(writeDataGpx(waypoints, tracks, routes), [DECL, root, wpt1, wpt2, rest].join('\n'));
  // Tracks and routes only: the declaration line, the root line, then everything on one line.
  assert.equal(writeDataGpx([], tracks, routes), [DECL, root, rest].join('\n'));
  assert.equal(writeDataGpx([waypoints[0]], [], []), [DECL, root, wpt1, '</gpx>'].join('\n'));
});

test('writer C: all tracks with their colour on one line, no default namespace', () => {
  const expected = DECL + `<gpx version="1.1" creator="QVL" xmlns:qvl="${QVL_NS}">`
    + `<trk><name>Трек 1</name><extensions><qvl:color>#4adf7a</qvl:color></extensions><trkseg>${TRK1_POINTS.join('')}</trkseg></trk>`
    + '<trk><name>empty</name><extensions><qvl:color>#4a8adf</qvl:color></extensions><trkseg></trkseg></trk></gpx>';
  assert.equal(writeTracksGpx(tracks), expected);
});

test('writer D: all routes on one line, no namespace declarations', () => {
  assert.equal(writeRoutesGpx(routes), DECL + '<gpx version="1.1" creator="QVL">' + RTE_FLAT + '</gpx>');
});

test('writer E: indented, origin extensions, apostrophe kept, points whole on one line', () => {
  const head = [DECL, `<gpx version="1.1" creator="QVL-Sync" xmlns:qvl="${QVL_NS}">`];
  assert.equal(writeSyncedWaypointsGpx(waypoints), [
    ...head,
    '  <wpt lat="55.750000" lon="37.600001">',
    '    <ele>152.3</ele>',
    '    <time>2024-05-01T13:00:00+03:00</time>',
    '    <name>КП1</name>',
    '    <desc>Брод</desc>',
    '    <sym>🚩</sym>',
    '    <extensions>',
    '      <qvl:color>#ff0000</qvl:color>',
    '      <qvl:radius>12.5</qvl:radius>',
    '      <qvl:source>android</qvl:source>',
    '      <qvl:syncedAt>2024-05-01T10:00:00Z</qvl:syncedAt>',
    '    </extensions>',
    '  </wpt>',
    '  <wpt lat="-33.868800" lon="-151.209300">',
    '    <name>Tom &amp; &quot;Jerry\'s&quot; &lt;x&gt;</name>',
    '    <sym>⬤</sym>',
    '    <extensions>',
    '      <qvl:color></qvl:color>',
    '    </extensions>',
    '  </wpt>',
    '</gpx>',
  ].join('\n'));
  assert.equal(writeSyncedTrackGpx(tracks[0]), [
    ...head,
    '  <trk>',
    '    <name>Трек 1</name>',
    '    <extensions>',
    '      <qvl:color>#4adf7a</qvl:color>',
    '      <qvl:source>desktop</qvl:source>',
    '    </extensions>',
    '    <trkseg>',
    ...TRK1_POINTS.map((p) => '      ' + p),
    '    </trkseg>',
    '  </trk>',
    '</gpx>',
  ].join('\n'));
  assert.equal(writeSyncedRouteGpx({ ...routes[0], color: '', syncedAt: '2024-05-02T00:00:00Z' }), [
    ...head,
    '  <rte>',
    '    <name>Маршрут 1</name>',
    '    <extensions>',
    '      <qvl:color>#4a8adf</qvl:color>',
    '      <qvl:syncedAt>2024-05-02T00:00:00Z</qvl:syncedAt>',
    '    </extensions>',
    '    <rtept lat="55.100000" lon="37.100000"><name>Старт</name></rtept>',
    '    <rtept lat="55.300000" lon="37.300000"></rtept>',
    '  </rte>',
    '</gpx>',
  ].join('\n'));
});

test('no writer emits an elevation that is not a number', () => {
  const odd = {
    name: 't', color: '#000000',
    points: [1, 2, 3, 4, 5].map((i) => ({ lat: i, lng: i })),
    pointsData: [{ ele: NaN }, { ele: null }, { ele: Infinity }, { ele: 'abc' }, {}],
  };
  const oddWaypoints = odd.pointsData.map((d, i) => ({ name: 'w', lat: i, lng: i, ...d }));
  for (const text of [writeDataGpx(oddWaypoints, [odd], []), writeTracksGpx([odd]), writeSyncedTrackGpx(odd),
    writeWaypointsGpx(oddWaypoints), writeSyncedWaypointsGpx(oddWaypoints)]) {
    assert.ok(!text.includes('<ele>'), text);
  }
  assert.match(writeTracksGpx([{ ...odd, pointsData: [{ ele: -0.04 }, { ele: 7 }] }]), /<ele>-0\.0<\/ele>.*<ele>7\.0<\/ele>/);
});

test('characters XML cannot carry are left out; a carriage return survives as a reference', () => {
  const text = writeWaypointsGpx([{ name: 'a\u0000b\u0001c\uD800d\uFFFEe', desc: 'x\r\ny', lat: 0, lng: 0 }]);
  assert.ok(text.includes('<name>abcde</name>'));
  assert.ok(text.includes('<desc>x&#13;\ny</desc>'));
});

test('sync pull plan: one file per set, track, route and kept file, in that order', () => {
  const state = {
    waypointSets: [{ id: 1, name: 'Основной набор' }, { id: 2, name: '' }, { id: 3, name: 'пусто' }],
    waypoints: [
      { name: 'a', lat: 1, lng: 1, setId: 1 }, { name: 'b', lat: 2, lng: 2, setId: 2 },
      { name: 'c', lat: 3, lng: 3, setId: 9 }, { name: 'd', lat: 4, lng: 4, setId: 1 },
    ],
    tracks: [{ id: 7, name: '', points: [] }, { id: 8, name: 'Трек/1: ёж', points: [] }],
    routes: [{ id: 4, name: '', points: [], labels: [] }],
    gpxFiles: [
      { name: 'Ёлка 2.gpx', content: '<gpx>kept</gpx>' },
      { name: '../../etc/passwd', content: 'x' },
      { name: '..', content: 'y' },
      { name: '', content: 'z' },
    ],
  };
  const all = { waypoints: true, tracks: true, routes: true, gpx: true };
  const files = planSyncedGpxFiles(state, all);
  assert.deepEqual(files.map((f) => f.path), [
    'waypoints/Основной набор.gpx', 'waypoints/waypoints.gpx',
    'tracks/track_7.gpx', 'tracks/Трек_1_ _ж.gpx', 'routes/route_4.gpx',
    'gpx/_лка 2.gpx', 'gpx/.._.._etc_passwd', 'gpx/imported.gpx', 'gpx/imported (2).gpx',
  ]);
  assert.equal(files[0].text, writeSyncedWaypointsGpx([state.waypoints[0], state.waypoints[3]]));
  assert.equal(files[5].text, '<gpx>kept</gpx>');
  // Without a set list every waypoint of set 1 goes to "Synced"; unticked kinds write nothing.
  const noSets = planSyncedGpxFiles({ ...state, waypointSets: undefined }, { waypoints: true });
  assert.deepEqual(noSets.map((f) => f.path), ['waypoints/Synced.gpx']);
  assert.deepEqual(planSyncedGpxFiles(state, {}), []);
});

test('offered file names keep Latin, Cyrillic А to я, digits, "_" and "-"', () => {
  const cases = [
    ['Мой набор ёлки', 'gpx', 'Мой_набор__лки.gpx'],
    ['ЁЖ-2024_a', 'wpt', '_Ж-2024_a.wpt'],
    ['../x/y', 'gpx', '___x_y.gpx'],
    ['🚩 flag', 'gpx', '__flag.gpx'],
    ['', 'gpx', 'waypoints.gpx'],
    [null, 'wpt', 'waypoints.wpt'],
  ];
  for (const [name, ext, expected] of cases) assert.equal(exportFileName(name, ext), expected, String(name));
  const bases = [['trip.gpx', 'trip'], ['a.b.GPX', 'a.b'], ['.gpx', 'GPX'], ['noext', 'noext'], ['', 'GPX']];
  for (const [name, expected] of bases) assert.equal(fileBaseName(name, 'GPX'), expected, name);
});
