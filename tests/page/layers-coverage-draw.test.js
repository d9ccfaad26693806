// The cells a coverage is drawn from, and the package zoom shown at a map zoom.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { coverageCells, coverageZoom } from '../../page/layers/coverage-draw.js';

test('cells list each position once, column by column from the north', () => {
  const cells = coverageCells({ z: 3, xy: [5, 2, 1, 7, 5, 1, 1, 7, 0, 0] });
  assert.deepEqual([...cells.xs], [0, 1, 5, 5]);
  assert.deepEqual([...cells.ys], [0, 7, 1, 2]);
  assert.ok(cells.keys.has(5 * 8 + 2) && !cells.keys.has(2 * 8 + 5));
});

test('cells keep their places at the deepest zoom', () => {
  const last = 2 ** 24 - 1;
  const cells = coverageCells({ z: 24, xy: [last, last - 1, last - 1, last] });
  assert.deepEqual([...cells.xs], [last - 1, last]);
  assert.deepEqual([...cells.ys], [last, last - 1]);
});

test('the package zoom shown is the one nearest to the map zoom', () => {
  const cases = [[11, 10, 12, 11], [14, 10, 12, 12], [3, 10, 12, 10], [10.6, 10, 12, 11], [10.4, 10, 12, 10], [7, 7, 7, 7]];
  for (const [zoom, lo, hi, expected] of cases) assert.equal(coverageZoom(zoom, lo, hi), expected, `${zoom} in ${lo}–${hi}`);
});
