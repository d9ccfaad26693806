// The tiles the estimate's size sample fetched, taken by the download instead of asking the
// tile server again.
import { takeSampledTiles } from './estimate-sample.js';
import { DiskFull } from './host-package.js';

// A plain download takes the tiles the size sample fetched of its layer, among the positions of
// this pass (wanted), from their bytes: written first and passed over when their position comes
// up, so the tile server sees each tile asked once. One that fails to be written is asked as
// any other. run: the download's { base, pkg, done, reused, full }; its counts take them in.
export async function reuseSampled(run, positions, wanted) {
  const written = new Set();
  for (const [k, bytes] of takeSampledTiles(run.base)) {
    const [z, x, y] = k.split('/').map(Number);
    if (!wanted({ x, y, z })) continue;
    try {
      await run.pkg.add(x, y, z, bytes);
    } catch (e) {
      if (e instanceof DiskFull) run.full = true;
      if (run.full) break;
      continue;
    }
    written.add(k);
    run.reused++;
    run.done++;
  }
  if (!written.size) return positions;
  return (function* notSampled() {
    for (const p of positions) if (!written.has(`${p.z}/${p.x}/${p.y}`)) yield p;
  }());
}

// Whether a position { x, y, z } is among the estimate's ranges, or among the host's runs.
export const inRanges = (ranges) => (p) => ranges.some((r) => r.z === p.z && p.x >= r.xMin && p.x <= r.xMax && p.y >= r.yMin && p.y <= r.yMax);
export const inRuns = (runs) => (p) => runs.some(([z, x, yFirst, yLast]) => z === p.z && x === p.x && p.y >= yFirst && p.y <= yLast);
