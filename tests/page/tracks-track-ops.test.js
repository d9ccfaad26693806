import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  snapshotTrack, restoreTrackSnapshot, appendDrawnPoint, removeLastPoint, reverseTrackData, removePointAt,
  nearestPointIndex, trackBuildExtra, trackListMeta, intInRange,
} from '../../page/tracks/track-ops.js';
import { formatCount } from '../../page/core/text.js';

const pts = (n) => Array.from({ length: n }, (_, i) => ({ lat: 55 + i * 0.01, lng: 37 }));

test('a continuation rolls back to exactly the points and data it started from', () => {
  const t = { points: pts(3), pointsData: [{ time: '2024-05-01T10:00:00Z', ele: 100 }, {}, { hr: 120 }] };
  const before = structuredClone({ points: t.points, pointsData: t.pointsData });
  const snap = snapshotTrack(t);
  appendDrawnPoint(t, { lat: 56, lng: 38 });
  appendDrawnPoint(t, { lat: 57, lng: 38 });
  t.pointsData[0].ele = 999; // an edit of an old entry during the continuation
  t.points[1].lat = 0;
  restoreTrackSnapshot(t, snap);
  assert.deepEqual({ points: t.points, pointsData: t.pointsData }, before);
  // the snapshot stays usable: a second roll-back gives the same again
  t.points.push({ lat: 1, lng: 1 });
  restoreTrackSnapshot(t, snap);
  assert.deepEqual({ points: t.points, pointsData: t.pointsData }, before);
});

test('drawn points and their undo keep every entry at its point', () => {
  const cases = [
    { name: 'aligned data gets an empty entry', data: [{ ele: 1 }, { ele: 2 }], after: [{ ele: 1 }, { ele: 2 }, {}], undone: [{ ele: 1 }, { ele: 2 }] },
    { name: 'empty data (OziExplorer track) stays empty', data: [], after: [], undone: [] },
    { name: 'shorter data is not shifted and keeps its entries on undo', data: [{ ele: 1 }], after: [{ ele: 1 }], undone: [{ ele: 1 }] },
  ];
  for (const c of cases) {
    const t = { points: pts(2), pointsData: c.data };
    appendDrawnPoint(t, { lat: 1, lng: 2 });
    assert.equal(t.points.length, 3, c.name);
    assert.deepEqual(t.pointsData, c.after, c.name);
    assert.equal(removeLastPoint(t), true);
    assert.deepEqual(t.pointsData, c.undone, c.name);
  }
  // undo down to nothing, then once more: no change, false
  const t = { points: [], pointsData: [] };
  appendDrawnPoint(t, { lat: 1, lng: 2 });
  assert.equal(removeLastPoint(t), true);
  assert.equal(removeLastPoint(t), false);
  assert.deepEqual(t, { points: [], pointsData: [] });
});

test('reversing turns times backwards and keeps every entry unchanged with its point', () => {
  const t = {
    points: pts(3),
    pointsData: [{ time: '2024-05-01T10:00:00Z', course: 10 }, { time: '2024-05-01T10:10:00Z', course: 20 }, { time: '2024-05-01T10:20:00Z', course: 30 }],
  };
  reverseTrackData(t);
  assert.deepEqual(t.pointsData.map((e) => e.time), ['2024-05-01T10:20:00Z', '2024-05-01T10:10:00Z', '2024-05-01T10:00:00Z']);
  assert.deepEqual(t.pointsData.map((e) => e.course), [30, 20, 10]);
  assert.deepEqual(t.points.map((p) => p.lat), [55.02, 55.01, 55]);
  // a reversed timed track shows no duration line
  assert.equal(trackBuildExtra(t), '');
  // a partial data list is padded first, so the entry of point 0 ends at the last point
  const partial = { points: pts(3), pointsData: [{ ele: 7 }] };
  reverseTrackData(partial);
  assert.deepEqual(partial.pointsData, [{}, {}, { ele: 7 }]);
  const none = { points: pts(3), pointsData: [] };
  reverseTrackData(none);
  assert.deepEqual(none.pointsData, []);
});

test('removing a point removes its entry only when it has one', () => {
  const t = { points: pts(4), pointsData: [{ ele: 0 }, { ele: 1 }] };
  assert.equal(removePointAt(t, 3), true);
  assert.deepEqual(t.pointsData, [{ ele: 0 }, { ele: 1 }]);
  assert.equal(removePointAt(t, 0), true);
  assert.deepEqual(t.pointsData, [{ ele: 1 }]);
  for (const bad of [-1, 3, 1.5, undefined]) assert.equal(removePointAt(t, bad), false, String(bad));
  assert.equal(t.points.length, 2);
});

test('the nearest point is found by great-circle distance, the first on a tie', () => {
  const points = [{ lat: 0, lng: 0 }, { lat: 0, lng: 2 }, { lat: 0, lng: 4 }, { lat: 0, lng: 2 }];
  assert.equal(nearestPointIndex(points, { lat: 0.5, lng: 2.2 }), 1);
  assert.equal(nearestPointIndex(points, { lat: 0, lng: 1 }), 0); // tie between 0 and 1
  assert.equal(nearestPointIndex(points, { lat: 10, lng: 179 }), 2);
  assert.equal(nearestPointIndex([], { lat: 0, lng: 0 }), -1);
  // near the antimeridian a point on the other side is nearer than its longitude suggests
  assert.equal(nearestPointIndex([{ lat: 0, lng: 170 }, { lat: 0, lng: -179 }], { lat: 0, lng: 179.5 }), 1);
});

test('the drawing panel line: duration rounded to minutes and average speed', () => {
  // 0.1 degree of latitude = 11.1195 km
  const timed = (t0, t1, extra = []) => ({
    points: [{ lat: 55, lng: 37 }, { lat: 55.1, lng: 37 }, ...extra.map(() => ({ lat: 55.1, lng: 37 }))],
    pointsData: [{ time: t0 }, { time: t1 }, ...extra],
  });
  const cases = [
    { name: 'under an hour', t: timed('2024-05-01T10:00:00Z', '2024-05-01T10:20:00Z'), want: '⏱ 20 мин  ·  ⚡ 33.4 км/ч' },
    { name: 'hours and minutes, rounded to the nearest minute', t: timed('2024-05-01T10:00:00Z', '2024-05-01T11:05:31Z'), want: '⏱ 1ч 6мин  ·  ⚡ 10.2 км/ч' },
    { name: 'whole hours', t: timed('2024-05-01T10:00:00Z', '2024-05-01T12:00:00Z'), want: '⏱ 2ч 0мин  ·  ⚡ 5.6 км/ч' },
    { name: 'last time earlier', t: timed('2024-05-01T11:00:00Z', '2024-05-01T10:00:00Z'), want: '' },
    { name: 'equal times', t: timed('2024-05-01T10:00:00Z', '2024-05-01T10:00:00Z'), want: '' },
    { name: 'a drawn point without time added last', t: timed('2024-05-01T10:00:00Z', '2024-05-01T10:20:00Z', [{}]), want: '' },
    { name: 'unreadable time', t: timed('утром', '2024-05-01T10:20:00Z'), want: '' },
    { name: 'one entry', t: { points: pts(2), pointsData: [{ time: '2024-05-01T10:00:00Z' }] }, want: '' },
  ];
  for (const c of cases) assert.equal(trackBuildExtra(c.t), c.want, c.name);
});

test('list meta and integer fields', () => {
  assert.equal(trackListMeta({ points: pts(2) }), '2 точек · 1.1 км');
  assert.equal(trackListMeta({ points: [] }), '0 точек · 0.0 км');
  assert.equal(trackListMeta({ points: Array.from({ length: 100000 }, () => ({ lat: 0, lng: 0 })) }), '100\u00a0000 точек · 0.0 км');
  // Counts are grouped as the Russian locale groups them.
  for (const n of [0, 7, 999, 1000, 9999, 12345, 123456, 1234567, -1234, 2 ** 53 - 1, 2.5, NaN]) {
    assert.equal(formatCount(n), n.toLocaleString('ru-RU'), String(n));
  }
  const cases = [['3', 3], ['0', 0], ['12', 10], ['-2', 0], ['', 5], ['abc', 5], [7.9, 7]];
  for (const [v, want] of cases) assert.equal(intInRange(v, 0, 10, 5), want, String(v));
});
