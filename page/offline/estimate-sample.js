// The estimate's size sample: one at a time, of one request (layer, area, zooms). It starts by
// itself once the request has stayed the same for SAMPLE_DELAY_MS (a change in between puts it
// off; a change while it runs cancels it), and its figure holds only for the request it was
// taken of. The sampled tiles' bytes are kept for the download, which writes them instead of
// asking the server again: each tile is asked once, by the sample or by the download.
import { showToast } from '../frame/toast.js';
import { hostServices } from '../host/runtime.js';
import { estimateTiles } from './tile-grid.js';
import { samplePositions, sampleTiles } from './size-sample.js';
import { sampledSizeText } from './estimate-text.js';
import { downloadTileUrl } from './download-address.js';
import { tileFetchOf, DownloadAborted } from './tile-fetch.js';

export const SAMPLE_DELAY_MS = 600;
const SAMPLE_FAILED = 'Не удалось получить тайлы для оценки: размер оценён по 25 КБ на тайл';
// Bytes of sampled tiles kept for the download: a few samples' worth, the oldest dropped first.
const KEPT_TILES = 64;

let current = null; // { key, controller, sizes: null while it runs, [] when none came }
let waiting = null; // { key, timer }: the sample about to start
const kept = new Map(); // "layer|z/x/y" → bytes, for the download

const keyOf = (r) => JSON.stringify([r.layer, r.bounds, r.zMin, r.zMax]);
const tileKey = (layer, x, y, z) => `${layer}|${z}/${x}/${y}`;

function putOff() {
  if (waiting) clearTimeout(waiting.timer);
  waiting = null;
}

function forget() {
  putOff();
  current?.controller.abort();
  current = null;
}

function keep(layer, p, bytes) {
  kept.delete(tileKey(layer, p.x, p.y, p.z));
  kept.set(tileKey(layer, p.x, p.y, p.z), bytes);
  while (kept.size > KEPT_TILES) kept.delete(kept.keys().next().value);
}

// The bytes the sample fetched of this tile, handed over once (null when it has none).
export function takeSampledTile(layer, x, y, z) {
  const k = tileKey(layer, x, y, z);
  const bytes = kept.get(k) ?? null;
  kept.delete(k);
  return bytes;
}

// All the layer's sampled tiles, handed over once: "z/x/y" → bytes.
export function takeSampledTiles(layer) {
  const out = new Map();
  for (const [k, bytes] of kept) {
    if (!k.startsWith(`${layer}|`)) continue;
    out.set(k.slice(layer.length + 1), bytes);
    kept.delete(k);
  }
  return out;
}

// Starts the sample of `request` at once (null: only cancels the running one and drops the kept
// tiles, as closing the window does); `shown()` is called when it starts and when it ends.
// asked: the user's click, which says so in a toast when no tile came.
export function startSizeSample(request, shown = () => {}, { asked = true } = {}) {
  forget();
  if (!request || !request.bounds) {
    kept.clear();
    return;
  }
  const sample = { key: keyOf(request), controller: new AbortController(), sizes: null };
  current = sample;
  const positions = samplePositions(estimateTiles(request.bounds, request.zMin, request.zMax));
  const addressOf = (p) => downloadTileUrl(request.layer, p.x, p.y, p.z);
  const known = (p) => kept.get(tileKey(request.layer, p.x, p.y, p.z)) ?? null;
  const failed = () => {
    sample.sizes = [];
    if (asked) showToast(SAMPLE_FAILED);
    shown();
  };
  shown();
  // Each tile is kept as it comes: a download that cuts the sample short still has it.
  const onTile = (p, bytes) => keep(request.layer, p, bytes);
  sampleTiles(positions, addressOf, sample.controller.signal, tileFetchOf(hostServices()), { known, onTile }).then((tiles) => {
    if (current !== sample) return;
    sample.sizes = tiles.map((t) => t.bytes.length);
    if (!tiles.length) return failed();
    shown();
  }, (e) => {
    if (!(e instanceof DownloadAborted)) console.warn('Оценка по тайлам не удалась:', e);
    if (current === sample) failed();
  });
}

// Before a download: no sample starts any more, and one under way ends (a tile server that
// holds requests must not hold the download up); the tiles it has are the download's.
export function stopSizeSample() {
  if (current && !current.sizes) forget();
  else putOff();
}

// Follows the estimate (called on every update). { running, text } for `request` over
// `positions` positions: the sampled figure when the sample was of it; a sample of another
// request is cancelled. auto: the sample may start by itself (no blending, a non-empty area),
// when wanted() still says so at the end of the wait.
export function sampledSize(request, positions, { auto = false, shown = () => {}, wanted = () => true } = {}) {
  const key = keyOf(request);
  if (current && current.key !== key) forget();
  if (waiting && (waiting.key !== key || !auto)) putOff();
  if (!current && auto && !waiting && request.bounds) {
    const start = () => {
      waiting = null;
      if (wanted()) startSizeSample(request, shown, { asked: false });
    };
    waiting = { key, timer: setTimeout(start, SAMPLE_DELAY_MS) };
  }
  if (!current) return { running: false, text: null };
  if (!current.sizes) return { running: true, text: null };
  // No tile came: null, the 25 KB figure stays.
  return { running: false, text: sampledSizeText(positions, current.sizes) };
}
