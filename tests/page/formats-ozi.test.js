import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  splitCsvLine, hexToOziColor, oziColorToHex, isTrackPointRow, isTrackHeaderRow,
  writeWpt, parseWpt, writePlt, parsePlt, writeRte, parseRte,
} from '../../page/formats/ozi.js';

const crlf = (...lines) => lines.join('\r\n');
const WPT_HEAD = ['OziExplorer Waypoint File Version 1.1', 'WGS 84', 'Reserved 2', 'Reserved 3'];
const PLT_HEAD = ['OziExplorer Track Point File Version 2.1', 'WGS 84', 'Altitude is in Feet', 'Reserved 3'];
const RTE_HEAD = ['OziExplorer Route File Version 1.0', 'WGS 84', 'Reserved 1', 'Reserved 2'];

test('text fields: never quoted, a comma written as its substitute; read back unchanged', () => {
  const nameField = (text) => text.split('\r\n')[4].split(',')[1];
  const points = [{ lat: 1, lng: 2 }, { lat: 3, lng: 4 }];
  const cases = [
    // text, name field as written
    ['plain text', 'plain text'],
    ['a,b', 'a‚b'],
    ['КП, "ё"', 'КП‚ "ё"'],
    ['say "hi"', 'say "hi"'],
    ['"Ромашка"', '"Ромашка"'],
    ['5" wheel, 3\' door', '5" wheel‚ 3\' door'],
    ['line\nbreak\r\nand\rcr', 'line break and cr'],
  ];
  for (const [text, field] of cases) {
    const wpt = writeWpt([{ name: text, desc: text, lat: 1, lng: 2 }]);
    assert.equal(nameField(wpt), field, text);
    const read = field.replaceAll('‚', ',');
    const back = parseWpt(wpt).waypoints[0];
    assert.deepEqual([back.name, back.desc, back.lat], [read, read, 1], text);
    assert.equal(parsePlt(writePlt({ name: text, points }), 'x.plt').tracks[0].name, read, text);
    const route = parseRte(writeRte([{ name: text, points, labels: [text] }])).routes[0];
    assert.deepEqual([route.name, route.labels[0], route.points[0].lat], [read, read, 1], text);
  }
});

test('splitCsvLine: the quoted fields of our earlier files, any other quote a plain character', () => {
  const cases = [
    ['', ['']],
    ['a, b ,c', ['a', 'b', 'c']],
    ['a,', ['a', '']],
    [',,', ['', '', '']],
    // As the earlier writer quoted a text holding a comma or a double quote:
    ['"a,b",c', ['a,b', 'c']],
    ['3,"КП1, брод",55.75', ['3', 'КП1, брод', '55.75']],
    ['"say ""hi""",x', ['say "hi"', 'x']],
    ['"""Ромашка""",x', ['"Ромашка"', 'x']],
    ['  "a, b"  ,x', ['a, b', 'x']],
    // Quotes as OziExplorer and GPSBabel leave them in a text:
    ['"Ромашка",x', ['"Ромашка"', 'x']],
    ['5" wheel,x', ['5" wheel', 'x']],
    ['a""b,c', ['a""b', 'c']],
    ['x"y,z"w,v', ['x"y', 'z"w', 'v']],
    ['"open,to the end', ['"open', 'to the end']],
    ['"a,b"c,d', ['"a', 'b"c', 'd']],
  ];
  for (const [line, fields] of cases) assert.deepEqual(splitCsvLine(line), fields, line);
});

test('colours: #rrggbb <-> red + 256 green + 65536 blue', () => {
  const toOzi = [
    ['#ff0000', 255], ['#00ff00', 65280], ['#0000ff', 16711680], ['#008080', 8421376], ['#FFFFFF', 16777215],
    ['ff0000', 255], ['#4a8adf', 0x4a + 0x8a * 256 + 0xdf * 65536],
    ['red', 255], ['#fff', 255], ['##ff0000', 255], ['', 255], [null, 255], [undefined, 255],
  ];
  for (const [hex, n] of toOzi) assert.equal(hexToOziColor(hex), n, String(hex));
  const toHex = [
    ['255', '#ff0000'], [' 65280 ', '#00ff00'], ['16711680', '#0000ff'], ['0', '#000000'],
    ['16777216', '#000000'], ['4278190335', '#ff0000'], [String(0x4a + 0x8a * 256 + 0xdf * 65536), '#4a8adf'],
    ['', 'fallback'], ['abc', 'fallback'], ['-1', 'fallback'], ['12.5', 'fallback'], [undefined, 'fallback'],
  ];
  for (const [field, hex] of toHex) assert.equal(oziColorToHex(field, 'fallback'), hex, String(field));
  assert.equal(oziColorToHex(''), null);
});

test('row classification: headers, points and whole-degree rows', () => {
  const cases = [
    // line, header, point
    ['0,0,255,Трек 1,0,0,2,8421376', true, true],
    ['1,0,65280,2024,0,0,2,8421376', true, true], // numeric name: eight fields make it a header
    ['0,2,255,track0,0,0,2,8421376', true, true],
    ['0,2,255,Vézelay ,1,0,2,8421376,0', true, true],
    ['-3,7,0,,0,0,2,8421376', true, true], // empty name
    ['0,0,255,', true, true],
    ['48,11,0,1250.5,39307.3,13-aug-07,07:52:19', false, true], // whole degrees, altitude in field 4
    ['48,11,1,0,0,0', false, true],
    ['55.750000,37.600000,1,0,0,0', false, true],
    ['  47.466222,   3.747318,0, 1258.8,39307.3279977, 13-aout-07, 07:52:19', false, true],
    ['0.5,2,255,name,0,0,2,8421376', false, true], // decimal: never a header
    ['100,2,255,x', true, false],
    ['91.5,0', false, false],
    ['0,181', false, false],
    ['2390', false, false],
    ['a,b,c,d', false, false],
    ['', false, false],
  ];
  for (const [line, header, point] of cases) {
    const f = splitCsvLine(line);
    assert.equal(isTrackHeaderRow(f), header, `header? ${line}`);
    assert.equal(isTrackPointRow(f), point, `point? ${line}`);
  }
});

const waypoints = [
  { num: 3, name: 'КП1, брод', desc: 'say "hi"', color: '#ff0000', radius: 12.5, lat: 55.7500004, lng: 37.6000006, ele: 120.5, time: '2024-05-01T10:00:00Z' },
  { num: 4, name: 'plain', desc: '', color: '', radius: -3, lat: -1, lng: -2, ele: 0, time: 'not a time' },
  { num: 5, name: 'no radius', color: 'bad', lat: 0, lng: 0 },
];

test('WPT writer: OziExplorer\'s layout: date 5, colour 9, description 11, radius 14, altitude 15', () => {
  assert.equal(writeWpt(waypoints), crlf(
    ...WPT_HEAD,
    '3,КП1‚ брод,55.750000,37.600001,45413.4166666672,0,1,3,255,65535,say "hi",0,0,12.5,395.3,6,0,17',
    '4,plain,-1.000000,-2.000000,,0,1,3,4881119,65535,,0,0,0,0.0,6,0,17',
    '5,no radius,0.000000,0.000000,,0,1,3,255,65535,,0,0,0,-777,6,0,17',
  ));
  // A line break inside a text would cut the line: it is written as a space. Half of a
  // character (a lone surrogate) cannot be written at all and is left out.
  const odd = writeWpt([{ num: 1, name: 'a\r\nb\uD83D', desc: 'c\nd\uDE00!', lat: 0, lng: 0 }]);
  assert.ok(odd.endsWith('\r\n1,a b,0.000000,0.000000,,0,1,3,4881119,65535,c d!,0,0,0,-777,6,0,17'), odd);
  assert.doesNotThrow(() => encodeURIComponent(odd));
});

test('WPT reader: our lines read back; fields 2 to 5, 9, 11, 14 and 15; header lines skipped', () => {
  const { waypoints: got } = parseWpt(writeWpt(waypoints));
  assert.deepEqual(got, [
    { name: 'КП1, брод', desc: 'say "hi"', icon: '⬤', color: '#ff0000', radius: 12.5, lat: 55.75, lng: 37.600001, ele: 120.487, time: '2024-05-01T10:00:00Z' },
    { name: 'plain', desc: '', icon: '⬤', color: '#df7a4a', radius: 0, lat: -1, lng: -2, ele: 0 },
    { name: 'no radius', desc: '', icon: '⬤', color: '#ff0000', radius: 0, lat: 0, lng: 0 },
  ]);
  const text = [
    '1,lost,1,1', '2,lost,2,2', '3,lost,3,3', '4,lost,4,4', // the four header places
    '5,,10.5,20.5,,0,1,3,,65535,,0,0,abc,-777,6,0,17', // empty name, no colour, radius not a number
    '6,short,11,21', // no colour, description or radius fields at all
    '7,bad,north,21', '8,three,1', '',
    '9,neg,12,22,,0,1,3,65280,65535,d,0,0,-4,-777,6,0,17', // any radius number is taken
  ].join('\n');
  const opts = { defaultColor: '#010203', defaultRadius: 75 };
  assert.deepEqual(parseWpt(text, opts).waypoints, [
    { name: '', desc: '', icon: '⬤', color: '#010203', radius: 75, lat: 10.5, lng: 20.5 },
    { name: 'short', desc: '', icon: '⬤', color: '#010203', radius: 75, lat: 11, lng: 21 },
    { name: 'neg', desc: 'd', icon: '⬤', color: '#00ff00', radius: -4, lat: 12, lng: 22 },
  ]);
});

test('WPT reader: lines of the earlier layout (description 10, radius 17) read as before', () => {
  const text = crlf(
    ...WPT_HEAD,
    '3,"КП1, брод",55.750000,37.600001,1,1,0,0,255,"say ""hi""",0,0,,,,,12.5,-777,,',
    '4,plain,-1.000000,-2.000000,1,1,0,0,4881119,,0,0,,,,,0,-777,,',
    '5,,0,0,1,1,0,0,,,0,0,,,,,abc,-777,,',
  );
  // Their field 5 held 1 and field 15 was empty: no date, no altitude.
  assert.deepEqual(parseWpt(text, { defaultRadius: 75 }).waypoints.map((w) => [w.name, w.desc, w.color, w.radius, w.time, w.ele]), [
    ['КП1, брод', 'say "hi"', '#ff0000', 12.5, undefined, undefined], ['plain', '', '#df7a4a', 0, undefined, undefined],
    ['', '', '#df7a4a', 75, undefined, undefined],
  ]);
});

test('WPT reader: OziExplorer\'s own lines keep the description in 11 and the proximity in 14', () => {
  const text = crlf(
    ...WPT_HEAD,
    '1,GCEBB,35.972033,-87.134700,,0,1,3,222,255,Mountain Bike Heaven,0,0,0,0,6,0,17',
    '2,ПРОX,36.1,-86.6,37223.8787963,0,1,3,0,65535,с радиусом,0,0,120,-777,6,0,17',
    '3,NOPROX,36.2,-86.7,,0,1,3,0,65535,без зоны,0,0,,5,6,0,17',
  );
  // A proximity of 0 is OziExplorer's "no zone", a radius of 0; an empty one gives the default.
  assert.deepEqual(parseWpt(text).waypoints.map((w) => [w.name, w.desc, w.color, w.radius, w.time, w.ele]), [
    ['GCEBB', 'Mountain Bike Heaven', '#de0000', 0, undefined, 0],
    ['ПРОX', 'с радиусом', '#000000', 120, '2001-11-28T21:05:28Z', undefined],
    ['NOPROX', 'без зоны', '#000000', 50, undefined, 1.524],
  ]);
});

const track = {
  name: 'Утро, 1', color: '#00ff00',
  points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.2, lng: 37.2 }, { lat: 55.3, lng: 37.3 }],
  pointsData: [{ ele: 120.5, time: '2024-05-01T10:00:00Z' }, { ele: NaN, time: '2024-05-01T10:00:10.250Z' }, { ele: 0 }],
};

test('PLT writer: one track a file; altitude in feet or -777, the time in the date field or none', () => {
  assert.equal(writePlt(track), crlf(
    ...PLT_HEAD,
    '0,2,65280,Утро‚ 1,0,0,2,8421376', '3',
    '55.100000,37.100000,1,395.3,45413.4166666672,,',
    '55.200000,37.200000,0,-777,45413.4167853015,,',
    '55.300000,37.300000,0,0.0,,,',
  ));
  const bare = writePlt({ name: '2024', color: 'not a colour', points: [{ lat: 48, lng: 11 }, { lat: -48, lng: -11 }] });
  assert.deepEqual(bare.split('\r\n').slice(4), ['0,2,255,2024,0,0,2,8421376', '2', '48.000000,11.000000,1,-777,,,', '-48.000000,-11.000000,0,-777,,,']);
});

test('PLT reader: a written track reads back with its name, colour, points, altitudes and times', () => {
  assert.deepEqual(parsePlt(writePlt(track), 'day.plt').tracks, [{
    name: 'Утро, 1', color: '#00ff00', points: track.points,
    pointsData: [{ ele: 120.487, time: '2024-05-01T10:00:00Z' }, { time: '2024-05-01T10:00:10.250Z' }, { ele: 0 }],
  }]);
});

test('PLT reader: our earlier files, several tracks in one, read as their tracks; zero altitudes are none', () => {
  const text = crlf(
    ...PLT_HEAD,
    '0,0,65280,"Утро, 1",0,0,2,8421376', '3',
    '55.100000,37.100000,1,0,0,0', '55.200000,37.200000,0,0,0,0', '55.300000,37.300000,0,0,0,0',
    '1,0,255,2024,0,0,2,8421376', '2',
    '48.000000,11.000000,1,395.3,0,0', '-48.000000,-11.000000,0,-777,0,0',
  );
  assert.deepEqual(parsePlt(text, 'day.plt').tracks.map((t) => [t.name, t.color, t.points.length, t.pointsData]), [
    ['Утро, 1', '#00ff00', 3, [{}, {}, {}]],
    ['2024', '#ff0000', 2, [{ ele: 120.487 }, {}]],
  ]);
});

test('PLT reader: a break starts a new part of the track; parts of one point are dropped', () => {
  const text = crlf(
    ...PLT_HEAD,
    '0,2,255,День,0,0,2,8421376', '6',
    '55.0,37.0,1,-777,45413.5,,', '55.1,37.1,0,-777,45413.6,,',
    '55.2,37.2,1,-777,45413.7,,', '55.3,37.3,0,-777,45413.8,,',
    '55.4,37.4,1,-777,,,', // a part of one point
    '0,2,255,Ночь,0,0,2,8421376', '3',
    '56.0,38.0,1,-777,,,', '56.1,38.1,0,-777,,,', '56.2,38.2,1,-777,,,',
  );
  const time = (p) => p.pointsData.map((d) => d.time?.slice(11, 16));
  assert.deepEqual(parsePlt(text, 'x.plt').tracks.map((t) => [t.name, t.points.map((p) => p.lat), time(t)]), [
    ['День (1)', [55, 55.1], ['12:00', '14:24']],
    ['День (2)', [55.2, 55.3], ['16:48', '19:12']],
    ['Ночь', [56, 56.1], [undefined, undefined]], // one part kept: the track's own name
  ]);
});

test('PLT reader: no banner, default names count only kept tracks, short tracks dropped', () => {
  const text = [
    '55.1,37.1,1,0', '55.2,37.2,0,0', // no banner: a track opens at the first point
    '0,0,,,0,0,2,8421376', '1', '56,38,1,0', // one point: dropped
    '0,0,abc,,0,0,2,8421376', '  57.1, 38.1 ,1', '', '57.2,38.2', 'junk line', '2',
    '0,0,255,Named,0,0,2,8421376', '58,39,1,0,0,0', '59,40,0,0,0,0',
  ].join('\n');
  assert.deepEqual(parsePlt(text, 'поездка.2024.plt').tracks.map((t) => [t.name, t.color, t.points.length]), [
    ['поездка.2024 1', null, 2], ['поездка.2024 2', null, 2], ['Named', '#ff0000', 2],
  ]);
  assert.equal(parsePlt('1,2\n3,4', '.plt').tracks[0].name, 'Трек 1');
  // With the banner the first four lines are skipped, even when they look like points.
  assert.deepEqual(parsePlt(crlf(PLT_HEAD[0], '1,1', '2,2', '3,3', '4,4', '5,5'), 'x.plt').tracks[0].points,
    [{ lat: 4, lng: 4 }, { lat: 5, lng: 5 }]);
});

const routes = [
  { name: 'Гонка, день 1', points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.2, lng: 37.2 }], labels: ['Старт', ''] },
  { name: '', points: [{ lat: 1, lng: 2 }, { lat: 3, lng: 4 }, { lat: 5, lng: 6 }], labels: ['a "b"'] },
];

test('RTE writer: route lines and OziExplorer point lines', () => {
  assert.equal(writeRte(routes), crlf(
    ...RTE_HEAD,
    'R,0,Гонка‚ день 1,,0,0',
    'W,0,1,1,Старт,55.100000,37.100000,,0,1,3,0,65535,,0,0',
    'W,0,2,2,КП2,55.200000,37.200000,,0,1,3,0,65535,,0,0',
    'R,1,,,0,0',
    'W,1,1,1,a "b",1.000000,2.000000,,0,1,3,0,65535,,0,0',
    'W,1,2,2,КП2,3.000000,4.000000,,0,1,3,0,65535,,0,0',
    'W,1,3,3,КП3,5.000000,6.000000,,0,1,3,0,65535,,0,0',
  ));
  assert.deepEqual(parseRte(writeRte(routes)).routes, [
    { name: 'Гонка, день 1', points: routes[0].points, labels: ['Старт', 'КП2'] },
    { name: '', points: routes[1].points, labels: ['a "b"', 'КП2', 'КП3'] },
  ]);
});

test('RTE reader: "W" before any "R" ignored, one-point routes dropped, both point layouts', () => {
  const text = [
    ...RTE_HEAD,
    'W,0,1,stray,1,1', 'W,0,1,1,stray,1.5,1.5,,0,1,3,0,65535,,0,0',
    'R,0,Single,,0,0', 'W,0,1,A,10,20', 'W,0,2,B,bad,21',
    'R,1,Short form,,0,0', 'W,1,1,,11,21', 'W,1,2,B,12.5,22.5', 'W,1,3,C,x,1',
    'R,2,Ozi form,,255', 'W,2,,1,MPCHIC, -34.445850, -58.523720,40507.85,53, 0, 3, 0, 65535,MARINA,0,0',
    'W,2,,2,, -34.447380, -58.507270,41344.82, 0, 0, 3, 0, 65535,,0,0',
    'W,2,,3,268,-34.4,-58.5,,0,1,3,0,65535,,0,0', // a number as the name
    'X,ignored', 'R,3',
  ].join('\r\n');
  assert.deepEqual(parseRte(text).routes, [
    { name: 'Short form', points: [{ lat: 11, lng: 21 }, { lat: 12.5, lng: 22.5 }], labels: ['КП1', 'B'] },
    {
      name: 'Ozi form',
      points: [{ lat: -34.44585, lng: -58.52372 }, { lat: -34.44738, lng: -58.50727 }, { lat: -34.4, lng: -58.5 }],
      labels: ['MPCHIC', 'КП2', '268'],
    },
  ]);
});

test('readers take LF or CR LF and remove one byte order mark', () => {
  const text = writeRte(routes);
  assert.deepEqual(parseRte('\uFEFF' + text.replace(/\r\n/g, '\n')).routes, parseRte(text).routes);
  assert.equal(parseWpt('\uFEFF' + writeWpt(waypoints).replace(/\r\n/g, '\n')).waypoints.length, 3);
  assert.equal(parsePlt('\uFEFF' + writePlt(track), 'a.plt').tracks.length, 1);
});
