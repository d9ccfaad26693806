// Our files against the outside world: real files of other programs, the GPX schema, and
// GPSBabel reading what we write and writing what we read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DOMParser } from '@xmldom/xmldom';
import { parseGpx } from '../../page/formats/gpx-read.js';
import { writeWaypointsGpx, writeDataGpx, writeTracksGpx, writeRoutesGpx } from '../../page/formats/gpx-write.js';
import { referenceGpx } from './gpx-reference.js';
import { writeWpt, parseWpt, writePlt, parsePlt, writeRte, parseRte } from '../../page/formats/ozi.js';
import { decodeFileText } from '../../page/formats/file-text.js';
import {
  interopDir, tempDir, run, validateGpx, peerView, recordView,
} from './formats-support.js';

// Counted in the files themselves with xmllint XPath, e.g.
//   count(//*[local-name()='wpt'])
//   count(//*[local-name()='trk'][count(.//*[local-name()='trkpt'])>=2])
//   count(//*[local-name()='rte'][count(.//*[local-name()='rtept'])>=2])
//   count(//*[local-name()='trk'][count(.//*[local-name()='trkpt'])>=2]//*[local-name()='trkpt'])
// No point of these files lacks lat or lon.
const GPX_FIXTURES = [
  // file, waypoints, tracks, routes, points of the kept tracks
  ['expertgps.gpx', 86, 1, 1, 64],
  ['garminconnect.gpx', 0, 1, 0, 68],
  ['gdb-sample.gpx', 9, 6, 1, 744], // three of its nine trk hold fewer than two points
  ['geocaching.gpx', 9, 0, 0, 0],
  ['gpx_garmin_extensions.gpx', 1, 1, 0, 8],
  ['gtrnctr_power.gpx', 1, 1, 0, 5109],
  ['lowrance-v2.gpx', 69, 2, 0, 3258],
  ['mtk_logger_m241_multiple_tracks.gpx', 0, 6, 0, 14263],
  ['ozi_gpx.gpx', 0, 0, 2, 0],
  ['ozitracks.gpx', 0, 3, 0, 9],
  ['spb_metro_norm_ru_gpi.gpx', 83, 0, 0, 0],
];

// Read as the page reads a file: its bytes decoded by their declaration or code page.
const readFixture = (...parts) => decodeFileText(fs.readFileSync(path.join(interopDir, ...parts)), parts.at(-1));

test('every GPX fixture reads with the counts that the file holds', () => {
  const listed = fs.readdirSync(path.join(interopDir, 'gpx')).sort();
  assert.deepEqual(listed, GPX_FIXTURES.map((f) => f[0]).sort(), 'fixture table and folder differ');
  for (const [file, wpts, trks, rtes, points] of GPX_FIXTURES) {
    const text = readFixture('gpx', file);
    const got = parseGpx(text);
    assert.deepEqual(
      [got.waypoints.length, got.tracks.length, got.routes.length, got.tracks.reduce((n, t) => n + t.points.length, 0)],
      [wpts, trks, rtes, points], file,
    );
    assert.equal(got.hasWaypoints, wpts > 0, file);
    // The streaming reader and the rules asked of a full DOM give the very same drafts.
    assert.deepEqual(got, referenceGpx(text), `${file} against the rules over a DOM`);
    // Names and coordinates of the waypoints agree with a plain walk over the document.
    assert.deepEqual(recordView(got).waypoints, peerView(text).waypoints, file);
    for (const t of got.tracks) assert.equal(t.pointsData.length, t.points.length, file);
  }
});

test('device extensions of the fixtures: heart rate, cadence, temperature', () => {
  // Counted with count(//*[local-name()='trkpt'][.//*[local-name()='hr']]) and the like.
  const cases = [
    ['garminconnect.gpx', { hr: 68, temp: 68, time: 68 }],
    ['gtrnctr_power.gpx', { hr: 5108, cad: 4160, time: 5109 }],
    ['gpx_garmin_extensions.gpx', { hr: 8, cad: 6, time: 8 }],
  ];
  for (const [file, expected] of cases) {
    const data = parseGpx(readFixture('gpx', file)).tracks.flatMap((t) => t.pointsData);
    for (const [field, n] of Object.entries(expected)) {
      assert.equal(data.filter((d) => field in d).length, n, `${file} ${field}`);
    }
  }
  const first = parseGpx(readFixture('gpx', 'gpx_garmin_extensions.gpx')).tracks[0].pointsData[0];
  assert.deepEqual([first.hr, first.cad, first.ele, first.time], [111, 151, 0.137, '2008-08-20T07:04:48Z']);
});

test('every OziExplorer fixture reads with the counts that the file holds', () => {
  // Counted by eye in the files: data lines after the four header lines.
  const wpt = parseWpt(readFixture('ozi', 'ozi.wpt')).waypoints;
  assert.equal(wpt.length, 9);
  assert.deepEqual([wpt[0].name, wpt[0].lat, wpt[0].lng, wpt[0].desc], ['GCEBB', 35.972033, -87.1347, 'Mountain Bike Heaven by susy1313']);
  const colored = parseWpt(readFixture('ozi', 'ozi-color.wpt')).waypoints;
  assert.equal(colored.length, 9);
  assert.equal(colored[8].color, '#de0000'); // field 9 holds 222
  assert.equal(colored[8].name, 'GC317D');

  for (const file of ['ozi.rte', 'ozi_rte.rte']) {
    const { routes } = parseRte(readFixture('ozi', file));
    assert.deepEqual(routes.map((r) => [r.name, r.labels]), [
      ['1 COSTANERO JA', ['MPCHIC', 'JA12']], ['1 PCHI COLONIA', ['COLONI', 'COLBO3W']],
    ], file);
    assert.deepEqual(routes[1].points[1], { lat: -34.47747, lng: -57.86167 }, file);
  }

  const small = parsePlt(readFixture('ozi', 'ozitracks_gpx.plt'), 'ozitracks_gpx.plt').tracks;
  assert.deepEqual(small.map((t) => [t.name, t.color, t.points]), [['track0', '#ff0000', [{ lat: 0, lng: 1 }, { lat: 0.00001, lng: 1.00002 }]]]);

  // Latin-1 bytes, not UTF-8: decoded as the page decodes a file, the Western code page
  // gives the two accented letters of the name.
  const latin1 = parsePlt(readFixture('ozi', '20070813_short.plt'), '20070813_short.plt').tracks;
  assert.equal(latin1.length, 1);
  assert.equal(latin1[0].name, 'Vézelay / Cuncy-lès-Varzy');
  assert.equal(latin1[0].points.length, 44);
  assert.deepEqual(latin1[0].points[0], { lat: 47.466222, lng: 3.747318 });
});

// ---- real peers ----

const hostile = `Брод & "мост" <1> 'a' ]]>`;
const gpxData = {
  waypoints: [
    { name: hostile, desc: 'описание', icon: '🚩', color: '#ff0000', radius: 30, lat: 55.123456, lng: 37.654321 },
    { name: "Tom's camp", desc: '', icon: 'Flag, Blue', color: '', radius: 0, lat: -33.8688, lng: 151.2093 },
  ],
  tracks: [
    {
      name: 'Трек утро', color: '#00ff00',
      points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.2, lng: 37.2 }, { lat: 55.3, lng: 37.3 }],
      pointsData: [{ ele: 120.5, time: '2024-05-01T10:00:00Z' }, { ele: NaN, time: '2024-05-01T10:00:10Z' }, {}],
    },
    { name: hostile, color: '', points: [{ lat: -1, lng: -2 }, { lat: -1.5, lng: -2.5 }], pointsData: [] },
  ],
  routes: [
    { name: 'Маршрут 1', points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.4, lng: 37.4 }, { lat: 55.5, lng: 37.5 }], labels: ['Старт', '', hostile] },
  ],
};
const resolvedLabels = (d) => ({ ...d, routes: d.routes.map((r) => ({ ...r, labels: r.points.map((_, i) => r.labels[i] || 'КП' + (i + 1)) })) });

test('xmllint accepts every file of writers A and B against the GPX 1.1 schema', () => {
  const dir = tempDir();
  const odd = { name: 'ctl\u0001\u0008 chars\uD800 and\r\nbreaks', desc: '\t', icon: '', color: 'not a colour', radius: -3, lat: 90, lng: -180 };
  const files = {
    'a.gpx': writeWaypointsGpx([...gpxData.waypoints, odd]),
    'b.gpx': writeDataGpx([...gpxData.waypoints, odd], gpxData.tracks, gpxData.routes),
    'b-tracks-only.gpx': writeDataGpx([], gpxData.tracks, []),
    'a-empty.gpx': writeWaypointsGpx([]),
  };
  for (const [name, text] of Object.entries(files)) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, text);
    const verdict = validateGpx(file);
    assert.ok(verdict.ok, `${name}: ${verdict.message}`);
  }
});

test('gpsbabel reads our GPX files as we wrote them', () => {
  const dir = tempDir();
  const { waypoints, tracks, routes } = gpxData;
  const cases = [
    ['a.gpx', writeWaypointsGpx(waypoints), { waypoints }],
    ['b.gpx', writeDataGpx(waypoints, tracks, routes), { waypoints, tracks, routes }],
    ['c.gpx', writeTracksGpx(tracks), { tracks }],
    ['d.gpx', writeRoutesGpx(routes), { routes }],
  ];
  for (const [name, text, data] of cases) {
    const src = path.join(dir, name);
    const out = path.join(dir, 'out-' + name);
    fs.writeFileSync(src, text);
    run('gpsbabel', ['-i', 'gpx', '-f', src, '-o', 'gpx', '-F', out]);
    const expected = recordView(resolvedLabels({ waypoints: [], tracks: [], routes: [], ...data }));
    assert.deepEqual(peerView(fs.readFileSync(out, 'utf8')), expected, name);
  }
});

// GPSBabel's OziExplorer reader splits at every comma and knows no quoting, so the names
// here hold no comma or double quote. It reads UTF-8 only when told so (codec=UTF-8).
const oziData = {
  waypoints: [
    { num: 1, name: 'Брод у моста', desc: 'описание', color: '#ff0000', radius: 30, lat: 55.123456, lng: 37.654321 },
    { num: 2, name: "Tom's camp", desc: '', color: '', radius: 0, lat: -33.8688, lng: 151.2093 },
  ],
  tracks: [{
    name: 'Трек утро', color: '#00ff00', points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.2, lng: 37.2 }, { lat: 55.3, lng: 37.3 }],
    pointsData: [{ ele: 120.5 }, {}, { ele: 0 }],
  }],
  routes: [
    { name: 'Маршрут 1', points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.4, lng: 37.4 }], labels: ['Старт', ''] },
    { name: 'Второй', points: [{ lat: -1, lng: -2 }, { lat: -3, lng: -4 }, { lat: -5, lng: -6 }], labels: [] },
  ],
};

test('gpsbabel reads our WPT, PLT and RTE files as we wrote them', () => {
  const dir = tempDir();
  const cases = [
    ['ours.wpt', writeWpt(oziData.waypoints), { waypoints: oziData.waypoints }],
    ['ours.plt', writePlt(oziData.tracks), { tracks: oziData.tracks }],
    ['ours.rte', writeRte(oziData.routes), { routes: oziData.routes }],
  ];
  for (const [name, text, data] of cases) {
    const src = path.join(dir, name);
    const out = path.join(dir, name + '.gpx');
    fs.writeFileSync(src, text);
    run('gpsbabel', ['-i', 'ozi,codec=UTF-8', '-f', src, '-o', 'gpx', '-F', out]);
    const expected = recordView(resolvedLabels({ waypoints: [], tracks: [], routes: [], ...data }));
    assert.deepEqual(peerView(fs.readFileSync(out, 'utf8')), expected, name);
  }
  // The peer finds the description where OziExplorer keeps it, and no altitude where a point
  // has none. (Its proximity it reads in miles unless told another unit; it knows no metres.)
  const babel = (name) => new DOMParser().parseFromString(fs.readFileSync(path.join(dir, name + '.gpx'), 'utf8'), 'text/xml');
  const texts = (doc, tag) => [...doc.getElementsByTagName(tag)].map((e) => e.textContent);
  // (gpsbabel gives a waypoint without a description its name as one.)
  assert.deepEqual(texts(babel('ours.wpt'), 'desc'), ['описание', "Tom's camp"]);
  const points = [...babel('ours.plt').getElementsByTagName('trkpt')];
  assert.deepEqual(points.map((p) => texts(p, 'ele').map((e) => Math.round(Number(e) * 10) / 10)), [[120.5], [], [0]]);
});

test('files that gpsbabel writes from a GPX source read back in our readers', () => {
  const dir = tempDir();
  // The source: our own data set (GPX from writer B) and a real file with Cyrillic names.
  const sources = {
    'ours.gpx': writeDataGpx(oziData.waypoints, oziData.tracks.concat([{ name: 'Второй трек', points: [{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }] }]), oziData.routes),
    'metro.gpx': readFixture('gpx', 'spb_metro_norm_ru_gpi.gpx'),
    'expertgps.gpx': readFixture('gpx', 'expertgps.gpx'),
  };
  for (const [name, text] of Object.entries(sources)) {
    const src = path.join(dir, name);
    fs.writeFileSync(src, text);
    const base = path.join(dir, path.basename(name, '.gpx'));

    // gpsbabel's own GPX is the reference for both of its outputs.
    run('gpsbabel', ['-i', 'gpx', '-f', src, '-o', 'gpx', '-F', base + '.out.gpx']);
    const babelGpx = fs.readFileSync(base + '.out.gpx', 'utf8');
    const reference = peerView(babelGpx);
    const ours = parseGpx(babelGpx);
    assert.deepEqual(recordView(ours), reference, `${name} via GPX`);

    // OziExplorer files: one .wpt, one .rte, and one .plt per track (name.plt, name-1.plt...).
    run('gpsbabel', ['-i', 'gpx', '-f', src, '-o', 'ozi,codec=UTF-8', '-F', base + '.wpt']);
    const exists = (ext) => fs.existsSync(base + ext);
    const wpts = exists('.wpt') ? parseWpt(fs.readFileSync(base + '.wpt', 'utf8')).waypoints : [];
    const rtes = exists('.rte') ? parseRte(fs.readFileSync(base + '.rte', 'utf8')).routes : [];
    // gpsbabel names a track without a name "ComplimentsOfGPSBabel" in its PLT files.
    for (const t of reference.tracks) if (t.name === '') t.name = 'ComplimentsOfGPSBabel';
    const trks = reference.tracks.flatMap((_, i) => {
      const file = base + (i === 0 ? '' : '-' + i) + '.plt';
      return parsePlt(fs.readFileSync(file, 'utf8'), path.basename(file)).tracks;
    });
    assert.deepEqual(recordView({ waypoints: wpts, tracks: trks, routes: rtes }), reference, `${name} via OziExplorer files`);
  }
});
