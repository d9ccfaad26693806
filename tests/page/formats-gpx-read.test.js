import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseGpx } from '../../page/formats/gpx-read.js';
import {
  writeWaypointsGpx, writeDataGpx, writeTracksGpx, writeRoutesGpx,
  writeSyncedWaypointsGpx, writeSyncedTrackGpx, writeSyncedRouteGpx,
} from '../../page/formats/gpx-write.js';
import { haversine, calcBearing } from '../../page/core/geo.js';

const gpx = (body, ns = 'http://www.topografix.com/GPX/1/1') =>
  `<?xml version="1.0"?><gpx version="1.1" xmlns="${ns}" xmlns:q="urn:any" xmlns:gpxx="http://www.garmin.com/xmlschemas/GpxExtensions/v3" xmlns:tp="http://www.garmin.com/xmlschemas/TrackPointExtension/v1">${body}</gpx>`;
const read = (body, options = {}) => parseGpx(gpx(body), options);
const one = (wptBody, attrs = 'lat="55.5" lon="37.5"', options) => read(`<wpt ${attrs}>${wptBody}</wpt>`, options).waypoints[0];

test('wpt mapping: coordinates, name, description, symbol', () => {
  const cases = [
    // [attributes, inner elements, expected fields or null when skipped]
    ['lat="55.5abc" lon=" 37.25"', '', { lat: 55.5, lng: 37.25, name: '', desc: '', icon: '⬤' }],
    ['lat="200" lon="-500"', '', { lat: 200, lng: -500 }], // no range check
    ['lat="55.5"', '', null],
    ['lat="north" lon="37"', '', null],
    ['lat="" lon="37"', '', null],
    ['lat="1" lon="2"', '<name>  КП 7 </name><desc> брод </desc>', { name: 'КП 7', desc: 'брод' }],
    ['lat="1" lon="2"', '<name></name><sym></sym>', { name: '', icon: '⬤' }],
    ['lat="1" lon="2"', '<sym> FLAG, GREEN </sym>', { icon: '🟢' }],
    ['lat="1" lon="2"', '<sym>Flag, Green</sym>', { icon: '🟢' }],
    ['lat="1" lon="2"', '<sym>Crossing</sym>', { icon: '✖' }],
    ['lat="1" lon="2"', '<sym>Navaid, Violet</sym>', { icon: 'Navaid, Violet' }],
    ['lat="1" lon="2"', '<sym>🏁</sym>', { icon: '🏁' }],
  ];
  for (const [attrs, body, expected] of cases) {
    const wp = one(body, attrs);
    if (expected === null) assert.equal(wp, undefined, attrs);
    else for (const [k, v] of Object.entries(expected)) assert.equal(wp[k], v, `${attrs} ${body} ${k}`);
  }
});

test('wpt mapping: its own ele as a number and time as written, each only when usable', () => {
  const cases = [
    // [inner elements, expected ele, expected time (undefined: no such field)]
    ['<ele> 152.4 </ele><time> 2024-05-01T10:00:00Z </time>', 152.4, '2024-05-01T10:00:00Z'],
    ['<time>2024-05-01T13:00:00.5+03:00</time><ele>-12</ele>', -12, '2024-05-01T13:00:00.5+03:00'],
    ['<ele>abc</ele><time>  </time>', undefined, undefined],
    ['<ele></ele><ele>7</ele>', undefined, undefined], // the first ele counts
    ['<ele>1e999</ele><time>yesterday</time>', undefined, 'yesterday'],
    ['<extensions><ele>5</ele><time>x</time></extensions><cmt><time>y</time></cmt>', undefined, undefined],
  ];
  for (const [body, ele, time] of cases) {
    const wp = one(body);
    assert.deepEqual([wp.ele, wp.time, 'ele' in wp, 'time' in wp], [ele, time, ele !== undefined, time !== undefined], body);
  }
});

test('wpt mapping: colour validated, radius before Proximity, defaults from the settings', () => {
  const ext = (inner) => `<extensions>${inner}</extensions>`;
  const cases = [
    // [extensions content, expected colour, expected radius]
    ['<q:color>#AbCdEf</q:color>', '#AbCdEf', 50],
    ['<q:color> #123456 </q:color>', '#123456', 50],
    ['<q:color>#abc</q:color>', '#df7a4a', 50],
    ['<q:color>red</q:color>', '#df7a4a', 50],
    ['<q:radius>0</q:radius>', '#df7a4a', 0],
    ['<q:radius>0</q:radius><gpxx:WaypointExtension><gpxx:Proximity>30</gpxx:Proximity></gpxx:WaypointExtension>', '#df7a4a', 0],
    ['<q:radius>-5</q:radius>', '#df7a4a', -5],
    ['<q:radius> 12.5 m</q:radius>', '#df7a4a', 12.5],
    ['<q:radius>abc</q:radius><gpxx:WaypointExtension><gpxx:Proximity>30.5</gpxx:Proximity></gpxx:WaypointExtension>', '#df7a4a', 30.5],
    ['<gpxx:WaypointExtension><gpxx:Proximity>0</gpxx:Proximity></gpxx:WaypointExtension>', '#df7a4a', 50],
    ['<gpxx:WaypointExtension><gpxx:Proximity>-3</gpxx:Proximity></gpxx:WaypointExtension>', '#df7a4a', 50],
  ];
  for (const [inner, color, radius] of cases) {
    const wp = one(ext(inner));
    assert.equal(wp.color, color, inner);
    assert.equal(wp.radius, radius, inner);
  }
  const custom = one('<extensions><q:color>#zzzzzz</q:color></extensions>', undefined, { defaultColor: '#010203', defaultRadius: 75 });
  assert.deepEqual([custom.color, custom.radius], ['#010203', 75]);
  // Only the first extensions element counts for the waypoint.
  assert.equal(one('<extensions></extensions><extensions><q:radius>9</q:radius></extensions>').radius, 50);
});

test('a file with wpt elements that are all unusable still reports that it has waypoints', () => {
  assert.deepEqual(read('<wpt lat="x" lon="1"/><wpt/>'), { waypoints: [], hasWaypoints: true, tracks: [], routes: [] });
  assert.equal(read('<trk/>').hasWaypoints, false);
});

test('elements are found by local name whatever the namespace', () => {
  const body = '<wpt lat="1" lon="2"><name>a</name></wpt>';
  for (const ns of ['http://www.topografix.com/GPX/1/0', 'urn:other', '']) {
    const text = `<gpx${ns ? ` xmlns="${ns}"` : ''}>${body}</gpx>`;
    assert.equal(parseGpx(text).waypoints[0].name, 'a', ns);
  }
  assert.equal(parseGpx('<x:root xmlns:x="urn:x"><x:wpt lat="1" lon="2"><x:name>b</x:name></x:wpt></x:root>').waypoints[0].name, 'b');
  // One leading byte order mark is removed.
  assert.equal(parseGpx('\uFEFF' + gpx(body)).waypoints.length, 1);
});

const seg = (...pts) => `<trkseg>${pts.join('')}</trkseg>`;
const pt = (lat, lng, inner = '') => `<trkpt lat="${lat}" lon="${lng}">${inner}</trkpt>`;

test('trk mapping: segments joined, names, colour, short tracks dropped', () => {
  const { tracks } = read([
    `<trk><name> Утро </name>${seg(pt(1, 1), pt(1, 2))}${seg(pt(2, 1), pt(2, 2))}</trk>`,
    `<trk>${seg(pt(3, 1, '<name>Старт</name>'), pt(3, 2, '<name>B</name>'))}</trk>`,
    `<trk>${seg(pt(4, 1), pt(4, 2))}<extensions><q:color> red </q:color></extensions></trk>`,
    `<trk><name>one usable</name>${seg(pt(5, 1), pt('x', 2), '<trkpt lon="3"/>')}</trk>`,
    `<trk><name>skips</name>${seg(pt(6, 1, '<ele>1</ele>'), pt('', 2, '<ele>2</ele>'), pt(6, 3, '<ele>3</ele><extensions><q:color>#00ff00</q:color></extensions>'))}</trk>`,
  ].join(''));
  assert.deepEqual(tracks.map((t) => [t.name, t.color, t.points.length]), [
    ['Утро', null, 4], ['Старт', null, 2], ['', 'red', 2], ['skips', null, 2],
  ]);
  assert.deepEqual(tracks[0].points, [{ lat: 1, lng: 1 }, { lat: 1, lng: 2 }, { lat: 2, lng: 1 }, { lat: 2, lng: 2 }]);
  // A skipped point takes its data with it; a point's colour is not the track's.
  assert.deepEqual(tracks[3].pointsData.map((d) => d.ele), [1, 3]);
});

test('trkpt mapping: every field present only when its element is', () => {
  const inner = '<ele>abc</ele><time> 2024-05-01T10:00:00Z </time><name>n</name><desc>d</desc>'
    + '<hdop>1.5</hdop><vdop>2.5x</vdop><pdop>3</pdop><sat>7.9</sat><speed>4.25</speed><course>123.5</course>'
    + '<extensions><tp:TrackPointExtension><tp:hr>141</tp:hr><tp:cad>80.6</tp:cad><tp:atemp>-3.5</tp:atemp></tp:TrackPointExtension>'
    + '<q:power>250</q:power></extensions>';
  const { tracks } = read(`<trk>${seg(pt(1, 1, inner), pt(1, 2))}</trk>`);
  const first = tracks[0].pointsData[0];
  assert.equal(Object.keys(first).length, 14);
  assert.ok(Number.isNaN(first.ele));
  assert.deepEqual({ ...first, ele: 'NaN' }, {
    ele: 'NaN', time: '2024-05-01T10:00:00Z', name: 'n', desc: 'd', hdop: 1.5, vdop: 2.5, pdop: 3, sat: 7,
    speed: 4.25, course: 123.5, hr: 141, cad: 80, temp: -3.5, power: 250,
  });
  // The second point has no element at all: only the derived course (no times, so no speed).
  assert.deepEqual(tracks[0].pointsData[1], { course: calcBearing(1, 1, 1, 2) });
});

test('derived speed and course: time difference above zero only, given values kept', () => {
  const t = (s) => `<time>2024-05-01T10:00:${String(s).padStart(2, '0')}Z</time>`;
  const { tracks } = read(`<trk>${seg(
    pt(55, 37, t(0)),
    pt(55.001, 37, t(10)), // 10 s later: derived
    pt(55.002, 37, t(10)), // same time: no speed
    pt(55.003, 37, t(5)), // earlier: no speed
    pt(55.004, 37, '<time>yesterday</time>'), // unparsable: no speed
    pt(55.005, 37, `${t(20)}<speed>9</speed><course>10</course>`), // given: kept
    pt(55.006, 37), // no time: no speed
    pt(55.007, 37, `${t(30)}<extensions><tp:TrackPointExtension><tp:speed>2.5</tp:speed><tp:course>7</tp:course></tp:TrackPointExtension></extensions>`),
  )}</trk>`);
  const d = tracks[0].pointsData;
  assert.equal('speed' in d[0] || 'course' in d[0], false);
  assert.equal(d[1].speed, haversine(55, 37, 55.001, 37) / 10);
  assert.equal(d[1].course, calcBearing(55, 37, 55.001, 37));
  assert.deepEqual([2, 3, 4, 6].map((i) => 'speed' in d[i]), [false, false, false, false]);
  assert.deepEqual([d[5].speed, d[5].course], [9, 10]);
  assert.deepEqual([d[7].speed, d[7].course], [2.5, 7]);
});

test('rte mapping: an unnamed point is labelled by its position among all points', () => {
  const rp = (lat, inner = '') => `<rtept lat="${lat}" lon="37">${inner}</rtept>`;
  const { routes } = read([
    `<rte><name> Гонка </name>${rp(55, '<name>Старт</name>')}${rp('bad')}${rp(56)}${rp(57, '<name> </name>')}<extensions><q:color>#00ff00</q:color></extensions></rte>`,
    `<rte>${rp(1)}${rp(2)}</rte>`,
    `<rte><name>short</name>${rp(1)}${rp('x')}</rte>`,
  ].join(''));
  assert.deepEqual(routes, [
    { name: 'Гонка', points: [{ lat: 55, lng: 37 }, { lat: 56, lng: 37 }, { lat: 57, lng: 37 }], labels: ['Старт', 'КП3', 'КП4'] },
    { name: '', points: [{ lat: 1, lng: 37 }, { lat: 2, lng: 37 }], labels: ['КП1', 'КП2'] },
  ]);
});

test('every writer round-trips names with & < > " \' and keeps points, colours and data', () => {
  const hostile = `A&B <c> "d" 'e' ]]> КП`;
  const wps = [{ name: hostile, desc: hostile, icon: 'Navaid, Violet', color: '#1a2b3c', radius: 12.5, lat: 55.123456, lng: -37.654321, ele: 100.25, time: hostile }];
  const trks = [{
    name: hostile, color: '#4adf7a',
    points: [{ lat: 55, lng: 37 }, { lat: 55.01, lng: 37.01 }],
    pointsData: [{ ele: 100.25, time: '2024-05-01T10:00:00Z' }, { ele: NaN, time: '2024-05-01T10:01:00Z' }],
  }];
  const rtes = [{ name: hostile, points: [{ lat: 1, lng: 2 }, { lat: 3, lng: 4 }], labels: [hostile, ''] }];
  const texts = {
    A: writeWaypointsGpx(wps), B: writeDataGpx(wps, trks, rtes), C: writeTracksGpx(trks), D: writeRoutesGpx(rtes),
    E: writeSyncedWaypointsGpx(wps) + '\n' + writeSyncedTrackGpx(trks[0]) + '\n' + writeSyncedRouteGpx(rtes[0]),
  };
  for (const [writer, text] of Object.entries(texts)) {
    const docs = writer === 'E' ? text.split('\n<?xml').map((t, i) => (i ? '<?xml' + t : t)) : [text];
    const got = docs.map((t) => parseGpx(t));
    const waypoints = got.flatMap((g) => g.waypoints);
    const tracks = got.flatMap((g) => g.tracks);
    const routes = got.flatMap((g) => g.routes);
    if ('ABE'.includes(writer)) {
      assert.deepEqual(waypoints, [{ name: hostile, desc: hostile, icon: 'Navaid, Violet', color: '#1a2b3c', radius: 12.5, lat: 55.123456, lng: -37.654321, ele: 100.3, time: hostile }], writer);
    }
    if ('BCE'.includes(writer)) {
      assert.equal(tracks[0].name, hostile, writer);
      assert.equal(tracks[0].color, writer === 'B' ? null : '#4adf7a', writer);
      assert.deepEqual(tracks[0].points, trks[0].points, writer);
      assert.deepEqual(tracks[0].pointsData.map((d) => [d.ele, d.time]), [[100.3, '2024-05-01T10:00:00Z'], [undefined, '2024-05-01T10:01:00Z']], writer);
    }
    if ('BDE'.includes(writer)) {
      assert.deepEqual(routes, [{ name: hostile, points: rtes[0].points, labels: [hostile, 'КП2'] }], writer);
    }
  }
});

test('a text that is not XML gives nothing; a cut text keeps what stands before the cut', () => {
  for (const text of ['', 'not xml', '\u0000\u0001<<<', '<', '</gpx>', null, undefined]) {
    assert.deepEqual(parseGpx(text), { waypoints: [], hasWaypoints: false, tracks: [], routes: [] }, String(text));
  }
  // A track log cut off in the middle of a point: the complete points before it count.
  const cut = gpx(`<wpt lat="1" lon="2"><name>a</name></wpt><trk><name>log</name>${seg(pt(1, 1), pt(1, 2), pt(1, 3))}</trk>`)
    .replace(/<trkpt lat="1" lon="3">.*$/, '<trkpt lat="1" lo');
  const got = parseGpx(cut);
  assert.deepEqual([got.waypoints.length, got.tracks.length, got.tracks[0].points.length], [1, 1, 2]);
  // A mismatched end tag stops reading there.
  assert.equal(parseGpx('<gpx><wpt lat="1" lon="1"/></rte><wpt lat="2" lon="2"/></gpx>').waypoints.length, 1);
});

test('the default XML reader: entities, CDATA, comments, declarations, quoting', () => {
  const text = `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE gpx [ <!ENTITY e "expanded"> <!-- ] > --> ]>
<!-- a comment with <wpt lat="9" lon="9"/> inside -->
<?some-instruction <wpt lat="8" lon="8"/> ?>
<g:gpx xmlns:g="http://www.topografix.com/GPX/1/1">
  <g:wpt lat='55.5' lon = "37.5" >
    <g:name>A &amp; B &lt;c&gt; &quot;d&quot; &apos;e&apos; &#1055;&#x41f; &e; &#0;</g:name>
    <g:desc><![CDATA[raw <b>&amp;</b>]]> and <i>inline</i> text</g:desc>
    <g:sym >Flag, Red</g:sym >
  </g:wpt>
  <g:wpt lat="1&#46;5" lon="2"/>
</g:gpx>`;
  const got = parseGpx(text);
  assert.deepEqual(got.waypoints.map((w) => [w.name, w.desc, w.icon, w.lat, w.lng]), [
    ['A & B <c> "d" \'e\' ПП &e; &#0;', 'raw <b>&amp;</b> and inline text', '🔴', 55.5, 37.5],
    ['', '', '⬤', 1.5, 2],
  ]);
});
