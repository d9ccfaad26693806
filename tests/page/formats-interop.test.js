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
import { writeWpt, parseWpt, parsePlt, writeRte, parseRte, COMMA_SUBSTITUTE } from '../../page/formats/ozi.js';
import { pltFiles } from '../../page/formats/plt-files.js';
import { decodeFileText } from '../../page/formats/file-text.js';
import { encodeFileText } from '../../page/core/code-page.js';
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
  assert.deepEqual(small.map((t) => [t.name, t.color, t.points, t.pointsData]), [['track0', '#ff0000', [{ lat: 0, lng: 1 }, { lat: 0.00001, lng: 1.00002 }],
    [{ time: '2010-01-02T03:04:05Z' }, { time: '2010-01-02T03:04:06Z' }]]]);

  // Latin-1 bytes, not UTF-8: decoded as the page decodes a file, the Western code page
  // gives the two accented letters of the name.
  const latin1 = parsePlt(readFixture('ozi', '20070813_short.plt'), '20070813_short.plt').tracks;
  assert.equal(latin1.length, 1);
  assert.equal(latin1[0].name, 'Vézelay / Cuncy-lès-Varzy');
  assert.equal(latin1[0].points.length, 44);
  assert.deepEqual(latin1[0].points[0], { lat: 47.466222, lng: 3.747318 });
  // The recorded times (the date field) and altitudes (feet). The last point's time text says
  // 07:57:01, cut down from 39307.3312731, which is 07:57:02 to the field's seven decimals.
  assert.deepEqual(latin1[0].pointsData[0], { ele: 383.682, time: '2007-08-13T07:52:19Z' });
  assert.deepEqual(latin1[0].pointsData.at(-1).time, '2007-08-13T07:57:02Z');
  assert.ok(latin1[0].pointsData.every((d) => 'ele' in d && 'time' in d));
});

// ---- real peers ----

const hostile = `Брод & "мост" <1> 'a' ]]>`;
const gpxData = {
  waypoints: [
    { name: hostile, desc: 'описание', icon: '🚩', color: '#ff0000', radius: 30, lat: 55.123456, lng: 37.654321, ele: 152.5, time: '2024-05-01T10:00:00Z' },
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
  const odd = { name: 'ctl\u0001\u0008 chars\uD800 and\r\nbreaks', desc: '\t', icon: '', color: 'not a colour', radius: -3, lat: 90, lng: -180, ele: -0.04, time: '2024-05-01T13:00:00.123+03:00' };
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
  // The peer finds a waypoint's elevation and time where GPX keeps them.
  const wpts = [...new DOMParser().parseFromString(fs.readFileSync(path.join(dir, 'out-b.gpx'), 'utf8'), 'text/xml').getElementsByTagName('wpt')];
  const field = (w, tag) => w.getElementsByTagName(tag)[0]?.textContent;
  assert.deepEqual(wpts.map((w) => [Number(field(w, 'ele')), field(w, 'time')]), [[152.5, '2024-05-01T10:00:00Z'], [NaN, undefined]]);
});

// GPSBabel reads UTF-8 only when told so (codec=UTF-8). Its OziExplorer reader splits at
// every comma and knows no quoting, so the commas of our texts reach it as their substitute.
const commaText = 'Брод, "мост" 5\' <1>';
const oziData = {
  waypoints: [
    { num: 1, name: commaText, desc: 'описание, с запятой', color: '#ff0000', radius: 30, lat: 55.123456, lng: 37.654321, ele: 150.2, time: '2024-05-01T09:59:59Z' },
    { num: 2, name: "Tom's camp", desc: '', color: '', radius: 0, lat: -33.8688, lng: 151.2093 },
  ],
  tracks: [
    {
      name: 'Трек, утро', color: '#00ff00', points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.2, lng: 37.2 }, { lat: 55.3, lng: 37.3 }],
      pointsData: [{ ele: 120.5, time: '2024-05-01T10:00:00Z' }, { time: '2024-05-01T10:00:10Z' }, { ele: 0 }],
    },
    { name: commaText, color: '', points: [{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }], pointsData: [] },
    { name: 'Трек, утро', color: '', points: [{ lat: 56.1, lng: 38.1 }, { lat: 56.2, lng: 38.2 }] },
  ],
  routes: [
    { name: 'Маршрут, 1', points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.4, lng: 37.4 }], labels: [commaText, ''] },
    { name: 'Второй', points: [{ lat: -1, lng: -2 }, { lat: -3, lng: -4 }, { lat: -5, lng: -6 }], labels: [] },
  ],
};
const substituted = (text) => text.replaceAll(',', COMMA_SUBSTITUTE);
/** The data with every name and label changed by fn (the default labels filled in first). */
const renamed = ({ waypoints, tracks, routes }, fn) => resolvedLabels({
  waypoints: waypoints.map((w) => ({ ...w, name: fn(w.name) })),
  tracks: tracks.map((t) => ({ ...t, name: fn(t.name) })),
  routes: routes.map((r) => ({ ...r, name: fn(r.name), labels: r.points.map((_, i) => fn(r.labels[i] || 'КП' + (i + 1))) })),
});

// GPSBabel drops the commas of waypoint texts but writes those of track and route names as
// they are, which shifts the rest of their lines: files that it writes from our data are
// made from the data without commas.
const plainOziData = renamed(oziData, (text) => text.replaceAll(',', ''));

/** What gpsbabel reads in our OziExplorer files of the data: its GPX text of each file. */
function gpsbabelReading(dir, data) {
  const files = [['ours.wpt', writeWpt(data.waypoints)], ...pltFiles(data.tracks).map((f) => [f.name, f.text]), ['ours.rte', writeRte(data.routes)]];
  return files.map(([name, text]) => {
    const src = path.join(dir, name);
    fs.writeFileSync(src, text);
    run('gpsbabel', ['-i', 'ozi,codec=UTF-8', '-f', src, '-o', 'gpx', '-F', src + '.gpx']);
    return fs.readFileSync(src + '.gpx', 'utf8');
  });
}

test('gpsbabel reads our WPT, PLT and RTE files as we wrote them', () => {
  const gpx = gpsbabelReading(tempDir(), oziData);
  const views = gpx.map(peerView);
  const read = { waypoints: views.flatMap((v) => v.waypoints), tracks: views.flatMap((v) => v.tracks), routes: views.flatMap((v) => v.routes) };
  // Every track in its own file, with its name, and no point that is not ours.
  assert.deepEqual(read, recordView(renamed(oziData, substituted)));

  // The peer finds the description where OziExplorer keeps it, and the altitudes and times.
  // (Its proximity it reads in miles unless told another unit; it knows no metres.)
  const docs = gpx.map((text) => new DOMParser().parseFromString(text, 'text/xml'));
  const tags = (node, tag) => [...node.getElementsByTagName(tag)];
  const texts = (node, tag) => tags(node, tag).map((e) => e.textContent);
  // (gpsbabel gives a waypoint without a description its name as one.)
  assert.deepEqual(texts(docs[0], 'desc'), [substituted('описание, с запятой'), "Tom's camp"]);
  const pointValues = (node) => ({ ele: texts(node, 'ele').map(Number), time: texts(node, 'time').map(Date.parse) });
  const expected = [oziData.waypoints[0], ...oziData.tracks[0].pointsData].map((d) => ({
    ele: 'ele' in d ? [d.ele] : [], time: 'time' in d ? [Date.parse(d.time)] : [],
  }));
  const got = [tags(docs[0], 'wpt')[0], ...tags(docs[1], 'trkpt')].map(pointValues);
  assert.equal(got.length, expected.length);
  got.forEach((g, i) => {
    assert.equal(g.ele.length, expected[i].ele.length, `ele of ${i}`);
    g.ele.forEach((e, k) => assert.ok(Math.abs(e - expected[i].ele[k]) <= 0.3048, `ele ${e} of ${i}`));
    assert.equal(g.time.length, expected[i].time.length, `time of ${i}`);
    g.time.forEach((t, k) => assert.ok(Math.abs(t - expected[i].time[k]) < 1000, `time ${new Date(t).toISOString()} of ${i}`));
  });
});

test('our lines have a fixed number of fields for a reader that splits at every comma', () => {
  const fields = (line) => line.split(',').length;
  const counts = (text, kindOf) => {
    const seen = {};
    text.split('\r\n').slice(4).forEach((line, i) => (seen[kindOf(line, i)] ??= new Set()).add(fields(line)));
    return Object.fromEntries(Object.entries(seen).map(([kind, set]) => [kind, [...set]]));
  };
  assert.deepEqual(counts(writeWpt(oziData.waypoints), () => 'waypoint'), { waypoint: [18] });
  for (const { name, text } of pltFiles(oziData.tracks)) {
    assert.deepEqual(counts(text, (_, i) => ['header', 'count'][i] ?? 'point'), { header: [8], count: [1], point: [7] }, name);
  }
  assert.deepEqual(counts(writeRte(oziData.routes), (line) => line[0]), { R: [6], W: [16] });
});

test('files that gpsbabel writes from a GPX source read back in our readers', () => {
  const dir = tempDir();
  // The source: our own data set (GPX from writer B) and a real file with Cyrillic names.
  const sources = {
    'ours.gpx': writeDataGpx(plainOziData.waypoints, plainOziData.tracks, plainOziData.routes),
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

test('a track file with breaks reads as the tracks gpsbabel reads in it', () => {
  const dir = tempDir();
  // gpsbabel packs several tracks into one file with one header, each track beginning with a break.
  const src = path.join(dir, 'three.gpx');
  fs.writeFileSync(src, writeDataGpx([], plainOziData.tracks, []));
  run('gpsbabel', ['-i', 'gpx', '-f', src, '-o', 'ozi,pack=1,codec=UTF-8', '-F', path.join(dir, 'packed.plt')]);
  run('gpsbabel', ['-i', 'ozi,codec=UTF-8', '-f', path.join(dir, 'packed.plt'), '-o', 'gpx', '-F', path.join(dir, 'packed.gpx')]);
  const babel = peerView(fs.readFileSync(path.join(dir, 'packed.gpx'), 'utf8')).tracks;
  const ours = parsePlt(fs.readFileSync(path.join(dir, 'packed.plt'), 'utf8'), 'packed.plt').tracks;
  assert.equal(babel.length, 3);
  assert.deepEqual(recordView({ tracks: ours }).tracks.map((t) => t.points), babel.map((t) => t.points));
  assert.deepEqual(ours.map((t) => t.name), ['Трек утро (1)', 'Трек утро (2)', 'Трек утро (3)']);
});

// ---- real files through our writers and back through the peer ----

/** Our drafts of a real file, as the page reads it by its extension. */
function readAsPage(kind, file) {
  const text = readFixture(kind, file);
  if (file.endsWith('.gpx')) return parseGpx(text);
  if (file.endsWith('.wpt')) return { waypoints: parseWpt(text).waypoints, tracks: [], routes: [] };
  if (file.endsWith('.plt')) return { waypoints: [], tracks: parsePlt(text, file).tracks, routes: [] };
  return { waypoints: [], tracks: [], routes: parseRte(text).routes };
}

/** Elevations (metres) and times (ms) of the waypoints and track points in a GPX text. */
function peerValues(gpxText) {
  const doc = new DOMParser().parseFromString(gpxText, 'text/xml');
  const value = (node) => {
    const child = (tag) => [...node.childNodes].find((c) => c.localName === tag)?.textContent;
    return { ele: child('ele') === undefined ? null : Number(child('ele')), time: child('time') === undefined ? null : Date.parse(child('time')) };
  };
  return [...doc.getElementsByTagName('wpt'), ...doc.getElementsByTagName('trkpt')].map(value);
}

/** The same values of our drafts, in the same order. */
function draftValues({ waypoints, tracks }) {
  const value = (d = {}) => ({
    ele: Number.isFinite(d.ele) ? d.ele : null,
    time: typeof d.time === 'string' && d.time ? Date.parse(d.time) : null,
  });
  return [...waypoints.map(value), ...tracks.flatMap((t) => t.points.map((_, i) => value(t.pointsData?.[i])))];
}

function assertSameValues(got, want, eleTolerance, label) {
  assert.equal(got.length, want.length, `${label}: number of points`);
  got.forEach((g, i) => {
    const w = want[i];
    assert.equal(g.ele === null, w.ele === null, `${label}: elevation of point ${i}`);
    if (w.ele !== null) assert.ok(Math.abs(g.ele - w.ele) <= eleTolerance, `${label}: elevation ${g.ele} of point ${i}, want ${w.ele}`);
    assert.equal(g.time === null, w.time === null, `${label}: time of point ${i}`);
    if (w.time !== null) assert.ok(Math.abs(g.time - w.time) < 1000, `${label}: time of point ${i}`);
  });
}

const cyrillicRoundTrip = (text) => new TextDecoder('windows-1251').decode(encodeFileText(text, 'windows-1251'));

test('every real file, saved again in each of our forms, reads in gpsbabel as we read it', () => {
  const dir = tempDir();
  const fixtures = ['gpx', 'ozi'].flatMap((kind) => fs.readdirSync(path.join(interopDir, kind)).sort().map((file) => [kind, file]));
  for (const [kind, file] of fixtures) {
    const data = readAsPage(kind, file);
    const base = path.join(dir, file.replace(/\W/g, '_'));
    const peer = (src, format) => fs.readFileSync(run('gpsbabel', ['-i', format, '-f', src, '-o', 'gpx', '-F', src + '.gpx']) && src + '.gpx', 'utf8');

    // GPX: everything in one file (writer B); elevations are written with one decimal.
    fs.writeFileSync(base + '.gpx', writeDataGpx(data.waypoints, data.tracks, data.routes));
    const viaGpx = peer(base + '.gpx', 'gpx');
    assert.deepEqual(peerView(viaGpx), recordView(resolvedLabels(data)), `${file} as GPX`);
    assertSameValues(peerValues(viaGpx), draftValues(data), 0.05 + 1e-9, `${file} as GPX`);

    // OziExplorer: one waypoint file, one track file a track, one route file; in UTF-8 and in
    // Windows-1251, which holds fewer characters ("?" for the others).
    for (const [codec, encoding, textOf] of [['UTF-8', 'utf-8', (t) => t], ['windows-1251', 'windows-1251', cyrillicRoundTrip]]) {
      const files = [
        ...(data.waypoints.length ? [['.wpt', writeWpt(data.waypoints)]] : []),
        ...pltFiles(data.tracks).map((f, i) => [`-${i}.plt`, f.text]),
        ...(data.routes.length ? [['.rte', writeRte(data.routes)]] : []),
      ];
      const views = files.map(([ext, text]) => {
        fs.writeFileSync(base + ext, encodeFileText(text, encoding));
        return peer(base + ext, `ozi,codec=${codec}`);
      });
      const read = { waypoints: [], tracks: [], routes: [] };
      for (const v of views.map(peerView)) for (const k of Object.keys(read)) read[k].push(...v[k]);
      const label = `${file} as OziExplorer files in ${codec}`;
      assert.deepEqual(read, recordView(renamed(resolvedLabels(data), (t) => textOf(substituted(t)))), label);
      const values = views.flatMap(peerValues);
      assertSameValues(values, draftValues(data), 0.3048, label);
    }
  }
});
