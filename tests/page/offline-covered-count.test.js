// The positions of a download's area that open packages already hold, and how that is said.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { coveredPositions, coveredText } from '../../page/offline/covered-count.js';
import { coverageCells } from '../../page/layers/coverage-draw.js';

test('the line names the held positions of all, with the word for the total, and says when it is a lower bound', () => {
  const cases = [[0, 5, 'Уже есть в пакетах: 0 из 5 плиток'], [1, 1, 'Уже есть в пакетах: 1 из 1 плитки'],
    [3, 21, 'Уже есть в пакетах: 3 из 21 плитки'], [3, 11, 'Уже есть в пакетах: 3 из 11 плиток'],
    [12000, 150000, 'Уже есть в пакетах: 12\u00a0000 из 150\u00a0000 плиток'],
    [7, 9, 'Уже есть в пакетах: не меньше 7 из 9 плиток', true]];
  for (const [present, total, text, atLeast] of cases) assert.equal(coveredText(present, total, atLeast), text);
});

test('a position held by two packages counts once; zooms a package lacks and positions outside count nothing', async () => {
  const a = { key: 'a', info: { minZoom: 10, maxZoom: 11 }, xy: { 10: [5, 5, 6, 5, 9, 9], 11: [10, 10] } };
  const b = { key: 'b', info: { minZoom: 10, maxZoom: 10 }, xy: { 10: [6, 5, 5, 6] } };
  const asked = [];
  const cellsOf = async (pkg, z) => { asked.push(`${pkg.key}${z}`); return coverageCells({ z, xy: pkg.xy[z] }); };
  const ranges = [{ z: 10, xMin: 5, xMax: 6, yMin: 5, yMax: 6 }, { z: 11, xMin: 10, xMax: 11, yMin: 10, yMax: 11 }, { z: 12, xMin: 0, xMax: 1, yMin: 0, yMax: 1 }];
  assert.equal(await coveredPositions(ranges, [a, b], cellsOf), 4); // 5/5, 6/5, 5/6 at 10; 10/10 at 11
  assert.deepEqual(asked, ['a10', 'b10', 'a11']);
});
