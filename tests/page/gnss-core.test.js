// The GPS feature's rules: status texts, guidance, which fixes are recorded, the journal.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { haversine, calcBearing } from '../../page/core/geo.js';
import {
  statusText, distanceText, etaText, guidance, recordedPoint, journalWith, missingPoints, parseJournal,
  routeTargets, courseFromMove, fixOfPosition, JOURNAL_POINTS,
} from '../../page/gnss/gnss-core.js';

const geo = { haversine, calcBearing };
const fix = (over = {}) => ({ mode: 3, lat: 55.75, lon: 37.6, speed: 10, course: 90, satsUsed: 8, satsSeen: 12, time: '2027-01-02T08:00:00Z', ...over });

test('status texts: fix, satellites, speed and course, or what is missing', () => {
  const cases = [
    [fix(), 'Фикс 3D · спутники 8/12 · 36 км/ч · курс 90°'],
    [fix({ mode: 2, course: 359.6, speed: 0 }), 'Фикс 2D · спутники 8/12 · 0 км/ч · курс 0°'],
    [fix({ speed: undefined, course: undefined, satsSeen: undefined }), 'Фикс 3D · спутники 8/— · — км/ч · курс —'],
    [{ mode: 1, satsSeen: 5 }, 'Нет фикса · спутники —/5'],
    [{ mode: 3, lat: NaN, lon: 1 }, 'Нет фикса · спутники —'],
  ];
  for (const [f, want] of cases) assert.equal(statusText(f), want);
  assert.deepEqual([distanceText(12.4), distanceText(1234), distanceText(23456), distanceText(NaN)], ['12 м', '1.23 км', '23.5 км', '—']);
  const noon = new Date(2027, 0, 2, 12, 0, 0);
  assert.deepEqual([etaText(150, noon), etaText(20, noon), etaText(null, noon)], ['через 3 мин (12:02)', 'через < 1 мин (12:00)', 'прибытие —']);
});

test('guidance: distance, bearing, arrival at the current speed, reached inside the radius', () => {
  const target = { lat: 55.75, lng: 37.6016, radius: 30 };
  const far = guidance(fix(), target, geo);
  assert.ok(Math.abs(far.distance - 100.3) < 1, String(far.distance));
  assert.ok(Math.abs(far.bearing - 90) < 0.1);
  assert.ok(Math.abs(far.seconds - far.distance / 10) < 1e-9);
  assert.equal(far.reached, false);
  const standing = guidance(fix({ lon: 37.6012, speed: 0.2 }), target, geo);
  assert.equal(standing.seconds, null);
  assert.equal(standing.reached, true);
});

test('recording: one point a second of receiver time, none while standing, the fix data kept', () => {
  const first = recordedPoint(fix({ alt: 150.5 }), null, haversine);
  assert.deepEqual(first.data, { time: '2027-01-02T08:00:00.000Z', ele: 150.5, speed: 10, course: 90, sat: 8 });
  const last = { lat: first.lat, lng: first.lng, ms: first.ms };
  const cases = [
    ['half a second later', fix({ lon: 37.6001, time: '2027-01-02T08:00:00.500Z' }), false],
    ['a second later, moving', fix({ lon: 37.60016, time: '2027-01-02T08:00:01Z' }), true],
    ['standing, drifting a metre', fix({ lon: 37.600016, speed: 0.1, time: '2027-01-02T08:00:05Z' }), false],
    ['slow but moved 5 m', fix({ lon: 37.60008, speed: 0.1, time: '2027-01-02T08:00:05Z' }), true],
    ['no speed, no movement', fix({ speed: undefined, time: '2027-01-02T08:00:09Z' }), false],
    ['no position', { mode: 1, time: '2027-01-02T08:00:09Z' }, false],
  ];
  for (const [what, f, want] of cases) assert.equal(!!recordedPoint(f, last, haversine), want, what);
  assert.equal(recordedPoint(fix({ time: undefined }), null, haversine), null);
});

test('journal: a fixed number of newest points; after a crash only what the track lacks', () => {
  let j = { trackId: 3, name: 'GPS', active: true, points: [] };
  for (let i = 0; i < JOURNAL_POINTS + 5; i++) {
    j = journalWith(j, { lat: 55, lng: 37 + i / 1e4, data: { time: new Date(Date.UTC(2027, 0, 2, 8, 0, i)).toISOString() } });
  }
  assert.equal(j.points.length, JOURNAL_POINTS);
  assert.equal(j.points[0].time, '2027-01-02T08:00:05.000Z');
  const track = { points: [], pointsData: [{ time: '2027-01-02T08:01:00.000Z' }] };
  assert.equal(missingPoints(j, track).length, JOURNAL_POINTS + 5 - 61);
  assert.equal(missingPoints(j, null).length, JOURNAL_POINTS);
  assert.equal(missingPoints({ points: [{ lat: 'x', lng: 1, time: '2027-01-02T09:00:00Z' }, null] }, null).length, 0);
  assert.deepEqual(parseJournal(JSON.stringify(j)).points.length, JOURNAL_POINTS);
  for (const bad of ['', 'not json', '[]', '{"trackId":"3","points":[]}', '{"trackId":3}']) assert.equal(parseJournal(bad), null, bad);
});

test('route targets take the radius of the waypoint standing at each point', () => {
  const route = { points: [{ lat: 55.75, lng: 37.6 }, { lat: 55.76, lng: 37.6 }], labels: ['Старт', 'КП2'] };
  const waypoints = [{ lat: 55.750001, lng: 37.6, radius: 80 }, { lat: 55.77, lng: 37.6, radius: 10 }];
  assert.deepEqual(routeTargets(route, waypoints, 50, haversine).map((t) => [t.label, t.radius]), [['Старт', 80], ['КП2', 50]]);
});

test('course from the move when the source gives none; a browser position as a fix', () => {
  const prev = fix({ course: 45 });
  assert.ok(Math.abs(courseFromMove(prev, fix({ lat: 55.7501, course: undefined }), geo)) < 0.1);
  assert.equal(courseFromMove(prev, fix({ lon: 37.600001, course: undefined }), geo), 45); // a metre: keeps the old one
  const f = fixOfPosition({ timestamp: Date.UTC(2027, 0, 2, 8), coords: { latitude: 55.7, longitude: 37.6, accuracy: 20, altitude: null, speed: null, heading: NaN } });
  assert.deepEqual(f, { mode: 2, lat: 55.7, lon: 37.6, alt: undefined, speed: undefined, course: undefined, accuracy: 20, time: '2027-01-02T08:00:00.000Z' });
});
