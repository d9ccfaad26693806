// Requests of the download. Every tile request ends after TILE_TIMEOUT_MS at the latest:
// a server that never answers would otherwise hold a worker, and the whole download,
// for ever. A time-out is a failed tile; only the download's own abort is not.
const TILE_TIMEOUT_MS = 30000;

export class DownloadAborted extends Error {
  constructor() {
    super('aborted');
    this.name = 'DownloadAborted';
  }
}

// Resolves to { ok, status, bytes } (bytes only on success); rejects with
// DownloadAborted when `sig` aborts, with another error on a network failure or the
// time-out.
export async function fetchTileBytes(url, sig, { fetchImpl = globalThis.fetch, timeoutMs = TILE_TIMEOUT_MS } = {}) {
  if (sig && sig.aborted) throw new DownloadAborted();
  const ctl = new AbortController();
  let timedOut = false;
  const onAbort = () => ctl.abort();
  sig?.addEventListener('abort', onAbort, { once: true });
  const timer = setTimeout(() => { timedOut = true; ctl.abort(); }, timeoutMs);
  try {
    const res = await fetchImpl(url, { signal: ctl.signal });
    if (!res.ok) return { ok: false, status: res.status, bytes: null };
    return { ok: true, status: res.status, bytes: new Uint8Array(await res.arrayBuffer()) };
  } catch (e) {
    if (timedOut) throw new Error(`Нет ответа за ${TILE_TIMEOUT_MS / 1000} с`);
    if (sig && sig.aborted) throw new DownloadAborted();
    throw e;
  } finally {
    clearTimeout(timer);
    sig?.removeEventListener('abort', onAbort);
  }
}

// Settles as `promise` does, or rejects with DownloadAborted as soon as `sig` aborts (a host
// call cannot be called off; its late answer is dropped).
function untilAborted(promise, sig) {
  if (!sig) return promise;
  if (sig.aborted) return Promise.reject(new DownloadAborted());
  return new Promise((resolve, reject) => {
    const onAbort = () => reject(new DownloadAborted());
    sig.addEventListener('abort', onAbort, { once: true });
    promise.then(resolve, reject).finally(() => sig.removeEventListener('abort', onAbort));
  });
}

// A fetch for fetchTileBytes over the host's "tiles" service. Inside the host the web view
// withholds from the page the answers of tile servers that send no CORS headers (most send
// none), so the host fetches the tiles.
export function hostTileFetch(tiles) {
  return (url, { signal } = {}) => untilAborted(tiles.fetch(url), signal).then((a) => ({
    ok: a.status >= 200 && a.status <= 299,
    status: a.status,
    arrayBuffer: async () => a.bytes,
  }));
}

// The requests of a download (and of its size sample): the host's inside it, the browser's
// fetch elsewhere.
export function tileFetchOf(services) {
  const tiles = services && services.tiles;
  return tiles && typeof tiles.fetch === 'function' ? hostTileFetch(tiles) : globalThis.fetch;
}

// Runs `count` workers over the tasks (any iterable, taken as needed: a large area's
// positions are never all held at once), sharing one cursor: each task is handed out
// exactly once; a worker checks the abort before taking the next one.
export async function runWorkers(count, tasks, sig, work) {
  const cursor = tasks[Symbol.iterator]();
  const worker = async (workerIdx) => {
    for (;;) {
      if (sig && sig.aborted) return;
      const next = cursor.next();
      if (next.done) return;
      await work(next.value, workerIdx);
    }
  };
  await Promise.all(Array.from({ length: count }, (_, i) => worker(i)));
}

// Progress of a running download: percent, speed in positions per second, seconds left.
export function progressFigures(done, total, elapsedSec) {
  const pct = total > 0 ? Math.round((done / total) * 100) : 100;
  const speed = elapsedSec > 0 ? Math.round(done / elapsedSec) : 0;
  const remaining = speed > 0 ? Math.round((total - done) / speed) : 0;
  return { pct, speed, remaining };
}
