import { test } from 'node:test';
import assert from 'node:assert/strict';
import { splitTrackParts, canSplitAt, canDeleteTrackPoint } from '../../page/tracks/track-split.js';

const pts = (n) => Array.from({ length: n }, (_, i) => ({ lat: 55 + i * 0.01, lng: 37 + i * 0.01 }));
const track = (n, pointsData) => ({ name: 'Трек 4', color: '#4a8adf', width: 5, pointSize: 0, points: pts(n), pointsData });

test('five points split at the third: two parts of three sharing that point, named (1) and (2)', () => {
  const data = pts(5).map((_, i) => ({ ele: 100 + i, time: `2024-05-01T10:0${i}:00Z` }));
  const t = track(5, data);
  const { first, second } = splitTrackParts(t, 2);
  assert.deepEqual(first.points, t.points.slice(0, 3));
  assert.deepEqual(second.points, t.points.slice(2));
  assert.deepEqual(first.points[2], second.points[0]);
  assert.deepEqual(first.pointsData.map((e) => e.ele), [100, 101, 102]);
  assert.deepEqual(second.pointsData.map((e) => e.ele), [102, 103, 104]);
  assert.deepEqual([first.name, second.name], ['Трек 4 (1)', 'Трек 4 (2)']);
  for (const part of [first, second]) assert.deepEqual(part.options, { color: '#4a8adf', width: 5, pointSize: 0 });
});

test('the parts own copies: editing a part leaves the track and the other part alone', () => {
  const t = track(5, pts(5).map(() => ({ ele: 1 })));
  const { first, second } = splitTrackParts(t, 2);
  first.points[2].lat = 0;
  first.pointsData[2].ele = 999;
  assert.equal(second.points[0].lat, t.points[2].lat);
  assert.equal(second.pointsData[0].ele, 1);
  assert.equal(t.pointsData[2].ele, 1);
});

test('point data shorter than the points stays at its points in each part', () => {
  const cases = [
    { name: 'no data (OziExplorer track)', data: [], first: [], second: [] },
    { name: 'data for the first two points only', data: [{ ele: 0 }, { ele: 1 }], first: [0, 1], second: [] },
    { name: 'data up to the split point', data: [{ ele: 0 }, { ele: 1 }, { ele: 2 }, { ele: 3 }], first: [0, 1, 2], second: [2, 3] },
    { name: 'missing list', data: undefined, first: [], second: [] },
  ];
  for (const c of cases) {
    const parts = splitTrackParts(track(6, c.data), 2);
    assert.deepEqual(parts.first.pointsData.map((e) => e.ele), c.first, c.name);
    assert.deepEqual(parts.second.pointsData.map((e) => e.ele), c.second, c.name);
  }
});

test('only a middle point splits; a track keeps at least two points', () => {
  const cases = [
    { n: 5, k: 0, ok: false }, { n: 5, k: 4, ok: false }, { n: 5, k: 1, ok: true }, { n: 5, k: 3, ok: true },
    { n: 2, k: 0, ok: false }, { n: 2, k: 1, ok: false }, { n: 3, k: 1, ok: true },
    { n: 5, k: -1, ok: false }, { n: 5, k: 7, ok: false }, { n: 5, k: 1.5, ok: false },
  ];
  for (const c of cases) {
    assert.equal(canSplitAt(track(c.n, []), c.k), c.ok, `n=${c.n} k=${c.k}`);
    assert.equal(splitTrackParts(track(c.n, []), c.k) !== null, c.ok, `n=${c.n} k=${c.k}`);
  }
  assert.deepEqual([2, 3].map((n) => canDeleteTrackPoint(track(n, []))), [false, true]);
});
