// The size sample of the estimate: a few real tiles of the chosen layer, at the middle zoom
// of the range and spread over the area, asked the way the download asks them.
import { fetchTileBytes, runWorkers, DownloadAborted } from './tile-fetch.js';

export const MAX_SAMPLES = 8;
const SAMPLE_WORKERS = 4;

// The middle zoom's positions to sample (at most `max`), the area cut to the grid: a position
// off the grid has no tile. Spread as a grid of cells over the area, one position per cell.
export function samplePositions(estimate, max = MAX_SAMPLES) {
  const { ranges } = estimate;
  if (!ranges.length) return [];
  const r = ranges[Math.floor((ranges.length - 1) / 2)];
  const last = 2 ** r.z - 1;
  const x0 = Math.max(r.xMin, 0);
  const y0 = Math.max(r.yMin, 0);
  const w = Math.min(r.xMax, last) - x0 + 1;
  const h = Math.min(r.yMax, last) - y0 + 1;
  if (w <= 0 || h <= 0) return [];
  const n = Math.min(max, w * h);
  let cols = Math.min(w, Math.ceil(Math.sqrt((n * w) / h)));
  const rows = Math.min(h, Math.ceil(n / cols));
  cols = Math.min(w, Math.max(cols, Math.ceil(n / rows)));
  const cells = cols * rows;
  const picked = [];
  for (let i = 0; i < n; i++) {
    const cell = Math.floor(((i + 0.5) * cells) / n);
    const cx = cell % cols;
    const cy = Math.floor(cell / cols);
    picked.push({ z: r.z, x: x0 + Math.floor(((cx + 0.5) * w) / cols), y: y0 + Math.floor(((cy + 0.5) * h) / rows) });
  }
  return picked;
}

// The sampled tiles that came, [{ position, bytes }]: one that fails (no address, a status, the
// time-out) is left out, as the download leaves it out of the package. known(position) gives
// the bytes of a tile fetched before (no request then), or null; onTile(position, bytes) is
// called as each new one comes. Rejects with DownloadAborted when `sig` aborts.
export async function sampleTiles(positions, addressOf, sig, fetchImpl, { known = () => null, onTile = () => {} } = {}) {
  const tiles = [];
  await runWorkers(SAMPLE_WORKERS, positions, sig, async (position) => {
    const had = known(position);
    if (had) return void tiles.push({ position, bytes: had });
    const url = addressOf(position);
    if (!url) return;
    try {
      const res = await fetchTileBytes(url, sig, { fetchImpl });
      if (!res.ok || res.bytes.length === 0) return;
      tiles.push({ position, bytes: res.bytes });
      onTile(position, res.bytes);
    } catch (e) {
      if (e instanceof DownloadAborted) throw e;
    }
  });
  if (sig.aborted) throw new DownloadAborted();
  return tiles;
}
