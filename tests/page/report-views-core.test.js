// Formatters, the file name, line pieces and their colours, fast and slow legs and the
// timeline of the race report.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rrFmtTime, rrFmtSpeed, rrFmtDist, reportFileName } from '../../page/report/format.js';
import { linePieces, speedColor, paceClass, legRows, legBars, timelineModel, racePoints, raceBounds } from '../../page/report/views-core.js';
import { buildRaceReport } from '../../page/report/analysis.js';
import { EARTH_RADIUS_M } from '../../page/core/geo.js';

test('formatters', () => {
  const cases = [
    [rrFmtTime, [[3725, '1:02:05'], [65, '1:05'], [0, '0:00'], [59.9, '0:59'], [36000, '10:00:00'], [-1, '—'], [null, '—'], [undefined, '—'], [NaN, '—'], ['x', '—']]],
    [rrFmtSpeed, [[10, '36.0'], [0, '0.0'], [1 / 3.6, '1.0'], [null, '—'], [NaN, '—']]],
    [rrFmtDist, [[1234, '1.23'], [0, '0.00'], [999999, '1000.00'], [null, '—'], [undefined, '—']]],
  ];
  for (const [fn, rows] of cases) for (const [input, text] of rows) assert.equal(fn(input), text, `${fn.name}(${input})`);
});

test('export file name keeps Latin, digits and Russian letters', () => {
  for (const [name, file] of [
    ['Гонка 1/2', 'report_Гонка_1_2.html'],
    ['Ёлки-ёж <b>', 'report_Ёлки_ёж__b_.html'],
    ['../../etc', 'report_______etc.html'],
    ['', 'report_.html'],
  ]) assert.equal(reportFileName(name), file);
});

test('line pieces: six points each, sharing one; colour against the top speed', () => {
  assert.deepEqual(linePieces([10, 10, 10, 10, 10, 10]).map(({ from, to }) => [from, to]), [[0, 5]]);
  assert.deepEqual(linePieces([10, 10, 10, 10, 10, 10, 10]).map(({ from, to }) => [from, to]), [[0, 5], [5, 6]]);
  assert.deepEqual(linePieces([1, 2]).map(({ from, to }) => [from, to]), [[0, 1]]);
  assert.deepEqual(linePieces([5]), []);
  // all below 1 km/h: the ratio uses 1 km/h as the top
  assert.equal(linePieces([0.5, 0.5])[0].color, speedColor(0.5));
  assert.equal(speedColor(0), '#e07070');
  assert.equal(speedColor(1), '#4adf7a');
  // mean of the piece over the top speed; the shared point counts in both
  const [slow, fast] = linePieces([0, 0, 0, 0, 0, 0, 20, 20, 20, 20, 20]);
  assert.deepEqual([slow.color, fast.color], [speedColor(0), speedColor(5 / 6)]);
  assert.equal(slow.color, '#e07070');
});

test('fast and slow: the mean × 1.15 exactly is neither', () => {
  assert.equal(paceClass(11.5, 10), '');
  assert.equal(paceClass(11.5000001, 10), 'fast');
  assert.equal(paceClass(8.5, 10), '');
  assert.equal(paceClass(8.49, 10), 'slow');
  const report = { segments: [20, 10, 10, 6].map((v, k) => ({ num: k + 1, fromLabel: 'A', toLabel: 'B', avgSpeed: v, dist: 0, totalTime: 0, stopTime: 0, elevGain: 0, efficiency: 100 })) };
  // mean 11.5: 20 fast, 10 neither, 6 slow
  assert.deepEqual(legRows(report).map((r) => r.pace), ['fast', '', '', 'slow']);
  assert.deepEqual(legRows(report)[0].cells, ['1', 'A → B', '0.00 км', '0:00', '72.0', '—', '+0м', '100%']);
  assert.deepEqual(legBars(report).map((b) => [b.label, b.value, b.color]),
    [['A→B', 72, '#4adf7a'], ['A→B', 36, '#e0a050'], ['A→B', 36, '#e0a050'], ['A→B', 21.6, '#e07070']]);
});

const DEG_PER_M = 180 / Math.PI / EARTH_RADIUS_M;
const at = (m) => ({ lat: 55 + m * DEG_PER_M, lng: 37 });
const T0 = Date.UTC(2024, 4, 1, 7, 0, 0);
function track(rows) {
  return { id: 1, name: 'T', points: rows.map(([m]) => at(m)), pointsData: rows.map(([, s, x]) => ({ ...(s == null ? {} : { time: new Date(T0 + s * 1000).toISOString() }), ...(x || {}) })) };
}
const route = (ms) => ({ id: 1, name: 'R', points: ms.map(at), labels: [] });

test('timeline: a stop at the start of a leg gives no move before it', () => {
  // stands 60 s at the first КП, drives to the second, stands 40 s, drives on to the third
  const trk = track([[0, 0], [0, 60], [100, 70], [200, 80], [200, 120], [300, 130], [400, 140]]);
  const { report } = buildRaceReport(trk, route([0, 200, 400]), 10);
  const model = timelineModel(report);
  assert.deepEqual(model.intervals.map((iv) => [iv.type, iv.fromIdx, iv.toIdx, iv.widthPct]), [
    ['stop', 0, 1, '42.86'], ['move', 1, 3, '14.29'], ['stop', 3, 4, '28.57'], ['move', 4, 6, '14.29'],
  ]);
  assert.deepEqual(model.marks.map((m) => [m.label, m.leftPct]), [['КП1', '0.00'], ['КП2', '57.14'], ['КП3', '100.00']]);
  // race points: cumulative km to 3 decimals, the first point 0 without a recorded speed
  const pts = racePoints(report);
  assert.deepEqual(pts.map((p) => p.x), [0, 0, 0.1, 0.2, 0.2, 0.3, 0.4]);
  assert.deepEqual(pts.map((p) => Math.round(p.y)), [0, 0, 36, 36, 0, 36, 36]);

  const untimed = { ...report, raceTimeSec: null };
  assert.deepEqual(timelineModel(untimed), { message: 'Недостаточно данных' });
  assert.deepEqual(timelineModel({ ...report, segments: [] }), { message: 'Недостаточно данных' });
});

test('race point speeds: the first is 0, the others as the race figures count them', () => {
  // Recorded 60 km/h on the way into КП1 (before the start); 40.9 km/h the race's top.
  const kmh = (v) => ({ speed: v / 3.6 });
  const recorded = [[0, 0, kmh(60)], [100, 6, kmh(60)], [200, 15, kmh(40.9)], [300, 24, kmh(40)], [400, 33, kmh(60)]];
  const derived = [[0, 0], [100, 6], [200, 15], [300, 24], [400, 33]];
  const fiveIn = new Date(T0 + 5000);
  const manual = { mode: 'manual', h: fiveIn.getHours(), m: fiveIn.getMinutes(), s: fiveIn.getSeconds() };
  const cases = [
    ['recorded speeds, start at КП1', recorded, { mode: 'auto' }, 1],
    ['derived speeds, start at КП1', derived, { mode: 'auto' }, 1],
    ['recorded speeds, start at the first point', recorded, { mode: 'track' }, 0],
    ['recorded speeds, manual start between points', recorded, manual, 1],
  ];
  for (const [name, rows, rule, startIdx] of cases) {
    const { report } = buildRaceReport(track(rows), route([100, 300]), 10, rule);
    assert.equal(report.raceStartIdx, startIdx, name);
    const speeds = racePoints(report).map((p) => p.y);
    assert.equal(speeds[0], 0, name);
    assert.equal(Math.max(...speeds), report.overall.maxSpeed * 3.6, name);
  }
});

test('race bounds: the race part of the track and every КП, missed ones too', () => {
  // The track runs 0..600 m; the race is КП1 (100 m) to КП3 (400 m); КП2 lies 300 m west.
  const trk = track([[0, 0], [100, 10], [200, 20], [300, 30], [400, 40], [600, 60]]);
  const off = { lat: at(250).lat, lng: 37 - 300 * DEG_PER_M / Math.cos(at(250).lat * Math.PI / 180) };
  const { report } = buildRaceReport(trk, { id: 1, name: 'R', points: [at(100), off, at(400)], labels: [] }, 10);
  assert.deepEqual(report.missedCPs, ['КП2']);
  assert.deepEqual(raceBounds(report), [[at(100).lat, off.lng], [at(400).lat, 37]]);
});
