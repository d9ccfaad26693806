// The estimate's size sample: one at a time, of one request (layer, area, zooms). A change of
// any of them cancels it, and its figure holds only for the request it was taken of.
import { showToast } from '../frame/toast.js';
import { hostServices } from '../host/runtime.js';
import { estimateTiles } from './tile-grid.js';
import { samplePositions, sampleTileSizes } from './size-sample.js';
import { sampledSizeText } from './estimate-text.js';
import { downloadTileUrl } from './download-address.js';
import { tileFetchOf, DownloadAborted } from './tile-fetch.js';

const SAMPLE_FAILED = 'Не удалось получить тайлы для оценки: размер оценён по 25 КБ на тайл';

let current = null; // { key, controller, sizes: null while it runs }

const keyOf = (r) => JSON.stringify([r.layer, r.bounds, r.zMin, r.zMax]);

function forget() {
  current?.controller.abort();
  current = null;
}

// Starts the sample of `request` (null: only cancels the running one); `shown()` is called
// when it starts and when it ends, to show its state.
export function startSizeSample(request, shown = () => {}) {
  forget();
  if (!request || !request.bounds) return;
  const sample = { key: keyOf(request), controller: new AbortController(), sizes: null };
  current = sample;
  const positions = samplePositions(estimateTiles(request.bounds, request.zMin, request.zMax));
  const addressOf = (p) => downloadTileUrl(request.layer, p.x, p.y, p.z);
  shown();
  sampleTileSizes(positions, addressOf, sample.controller.signal, tileFetchOf(hostServices())).then((sizes) => {
    if (current !== sample) return;
    sample.sizes = sizes;
    if (!sizes.length) {
      current = null;
      showToast(SAMPLE_FAILED);
    }
    shown();
  }, (e) => {
    if (!(e instanceof DownloadAborted)) console.warn('Оценка по тайлам не удалась:', e);
    if (current !== sample) return;
    current = null;
    showToast(SAMPLE_FAILED);
    shown();
  });
}

// { running, text } for `request` over `positions` positions: the sampled figure when the
// sample was of it; a sample of another request is cancelled.
export function sampledSize(request, positions) {
  if (current && current.key !== keyOf(request)) forget();
  if (!current) return { running: false, text: null };
  if (!current.sizes) return { running: true, text: null };
  return { running: false, text: sampledSizeText(positions, current.sizes) };
}
