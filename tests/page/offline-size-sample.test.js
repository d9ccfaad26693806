// The estimate's size sample: which positions are asked (few, at the middle zoom, inside the
// area and the grid, spread) and the figure made of what came.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { estimateTiles } from '../../page/offline/tile-grid.js';
import { samplePositions, sampleTiles, MAX_SAMPLES } from '../../page/offline/size-sample.js';
import { estimateDisplay, sampledSizeText } from '../../page/offline/estimate-text.js';

const range = (z, xMin, xMax, yMin, yMax) => ({ z, xMin, xMax, yMin, yMax, count: (xMax - xMin + 1) * (yMax - yMin + 1) });
const key = (p) => `${p.z}/${p.x}/${p.y}`;

test('sampled positions: at most 8, at the middle zoom, inside the area and the grid, no two alike', () => {
  const cases = [
    // what, ranges, the zoom asked, how many, the columns and rows they must lie in
    ['one zoom, wide area', [range(10, 600, 640, 300, 330)], 10, 8, [600, 640, 300, 330]],
    ['odd range: the middle one', [range(9, 1, 1, 1, 1), range(10, 600, 610, 300, 310), range(11, 0, 0, 0, 0)], 10, 8, [600, 610, 300, 310]],
    ['even range: the lower middle', [range(9, 300, 305, 150, 155), range(10, 0, 0, 0, 0)], 9, 8, [300, 305, 150, 155]],
    ['fewer positions than 8: each once', [range(12, 5, 6, 7, 8)], 12, 4, [5, 6, 7, 8]],
    ['one row', [range(12, 100, 199, 50, 50)], 12, 8, [100, 199, 50, 50]],
    ['one column', [range(12, 7, 7, 0, 999)], 12, 8, [7, 7, 0, 999]],
    ['one position', [range(14, 3, 3, 4, 4)], 14, 1, [3, 3, 4, 4]],
    ['beyond the grid: cut to it', [range(2, -3, 6, -1, 2)], 2, 8, [0, 3, 0, 2]],
    ['wholly off the grid: none', [range(3, 8, 9, 0, 1)], 3, 0, [0, 0, 0, 0]],
  ];
  for (const [what, ranges, z, count, [x0, x1, y0, y1]] of cases) {
    const got = samplePositions({ total: 0, ranges });
    assert.equal(got.length, count, what);
    assert.ok(got.length <= MAX_SAMPLES, what);
    assert.equal(new Set(got.map(key)).size, got.length, `${what}: a position twice`);
    for (const p of got) assert.ok(p.z === z && p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1, `${what}: ${key(p)}`);
  }
  assert.deepEqual(samplePositions({ total: 0, ranges: [] }), []);
});

test('sampled positions spread over the area: both halves of a wide area, both of a tall one', () => {
  const wide = samplePositions(estimateTiles({ west: 30, east: 40, south: 55, north: 56 }, 9, 13));
  const xs = wide.map((p) => p.x);
  const mid = (Math.min(...xs) + Math.max(...xs)) / 2;
  assert.ok(xs.some((x) => x < mid) && xs.some((x) => x > mid), JSON.stringify(xs));
  const tall = samplePositions({ total: 0, ranges: [range(12, 0, 1, 0, 99)] });
  assert.ok(tall.some((p) => p.y < 50) && tall.some((p) => p.y >= 50), JSON.stringify(tall));
});

test('sampled size: positions × the mean sampled tile, said to be sampled; none sampled: no figure', () => {
  const cases = [
    // positions, sampled byte sizes, text
    [1000, [10000, 20000, 30000, 40000, 10000, 20000, 30000, 40000], '≈ 25.0 МБ (по 8 тайлам)'],
    [1000, [25000], '≈ 25.0 МБ (по 1 тайлу)'],
    [4000, [1000, 3000], '≈ 8.0 МБ (по 2 тайлам)'],
    [3, [100], '≈ 0.0 МБ (по 1 тайлу)'],
    [123456, [12345, 23456, 34567], '≈ 2895.8 МБ (по 3 тайлам)'],
    [1000, [], null],
  ];
  for (const [positions, sizes, want] of cases) assert.equal(sampledSizeText(positions, sizes), want, `${positions} × ${sizes}`);
});

test('with overlays the count of tiles asked is beside the count the package holds', () => {
  const cases = [
    // positions, overlays, tiles asked, the package line
    [1000, 3, '4\u00a0000 тайлов', 'в пакете: 1\u00a0000 тайлов (слои сведены в один)'],
    [1000, 0, '1\u00a0000 тайлов', 'в пакете: 1\u00a0000 тайлов'],
    [0, 2, '0 тайлов', 'в пакете: 0 тайлов (слои сведены в один)'],
  ];
  for (const [positions, overlays, tiles, pkg] of cases) {
    const d = estimateDisplay(positions, overlays);
    assert.deepEqual([d.tilesText, d.packageText], [tiles, pkg], `${positions} × (1 + ${overlays})`);
  }
});

test('sample requests: only the addressed positions, a failed one left out, a known one not asked, an abort rejects', async () => {
  const asked = [];
  const answers = { 'u/1': [200, 500], 'u/2': [404, 10], 'u/3': [200, 700] };
  const fetchImpl = async (url) => {
    asked.push(url);
    if (url === 'u/4') throw new Error('refused');
    const [status, n] = answers[url];
    return { ok: status === 200, status, arrayBuffer: async () => new Uint8Array(n).buffer };
  };
  const positions = [1, 2, 3, 4, 5].map((x) => ({ z: 1, x, y: 0 }));
  const addressOf = (p) => (p.x === 5 ? null : `u/${p.x}`);
  const tiles = await sampleTiles(positions, addressOf, new AbortController().signal, fetchImpl);
  assert.deepEqual(tiles.map((t) => [t.position.x, t.bytes.length]).sort(), [[1, 500], [3, 700]]);
  assert.deepEqual(asked.sort(), ['u/1', 'u/2', 'u/3', 'u/4']);
  // Bytes the sample holds already (an earlier sample of the layer) are taken without a request.
  asked.length = 0;
  const known = (p) => (p.x === 3 ? new Uint8Array(42) : null);
  const came = [];
  const again = await sampleTiles(positions, addressOf, new AbortController().signal, fetchImpl, { known, onTile: (p) => came.push(p.x) });
  assert.deepEqual(again.map((t) => [t.position.x, t.bytes.length]).sort(), [[1, 500], [3, 42]]);
  assert.deepEqual(asked.sort(), ['u/1', 'u/2', 'u/4']);
  assert.deepEqual(came, [1], 'each new tile as it comes');
  const ctl = new AbortController();
  ctl.abort();
  await assert.rejects(sampleTiles(positions, addressOf, ctl.signal, fetchImpl), { name: 'DownloadAborted' });
});
