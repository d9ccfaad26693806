// The positions a continued download still fetches (no DOM). The host answers which
// positions of the area's ranges its package lacks as runs down a column,
// [z, x, yFirst, yLast], in the download's order; they are spread into positions only as
// the workers take them.

// The estimate's ranges within the tile grid: a position outside it holds no tile.
export function gridRanges(estimate) {
  const ranges = [];
  for (const r of estimate.ranges) {
    const last = 2 ** r.z - 1;
    const clamp = (v) => Math.min(Math.max(v, 0), last);
    ranges.push({ z: r.z, xMin: clamp(r.xMin), xMax: clamp(r.xMax), yMin: clamp(r.yMin), yMax: clamp(r.yMax) });
  }
  return ranges;
}

export function* positionsOfRuns(runs) {
  for (const [z, x, yFirst, yLast] of runs) {
    for (let y = yFirst; y <= yLast; y++) yield { x, y, z };
  }
}
