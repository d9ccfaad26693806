// The download of the stored area: four workers over the tile positions, each position
// one request (or, when blending, one tile drawn from several layers on the worker's
// own surface). Inside the host the package is written on disk as the tiles come and a
// plain download's workers run in the host; in a browser the package is built in memory
// (sql.js) and offered at the end, also after a stop.
import { store } from '../store.js';
import { byId } from '../frame/dom.js';
import { showToast } from '../frame/toast.js';
import { loadSqlJs } from '../frame/libs.js';
import { hostFilesAvailable, rememberedFolders, rememberSaveFolder } from '../formats/open-save.js';
import { saveDialogOptions, splitPath } from '../formats/file-paths.js';
import { saveDialog, writeBytes, hostServices } from '../host/runtime.js';
import { estimateTiles, tilePositions } from './tile-grid.js';
import { downloadTileUrl as getTileUrl } from './download-address.js';
import { createTilePackage } from './tile-package.js';
import { createHostPackage, hostTilesService, DiskFull } from './host-package.js';
import { fetchTileBytes, tileFetchOf, runWorkers, DownloadAborted } from './tile-fetch.js';
import { progressText, preparingText, savedCounts } from './progress-text.js';
import { runHostLanes } from './host-lanes.js';
import { showProgressArea, showResumable, readRefresh, RESUME_LABEL, RETRY_LABEL } from './settings-window.js';
import { readJob } from './download-job.js';
import { gridRanges, positionsOfRuns } from './missing-positions.js';
import { downloadArea, downloadRun, removeSelectRect } from './offline-state.js';
import { takeSampledTile, stopSizeSample } from './estimate-sample.js';
import { reuseSampled, inRanges, inRuns } from './sampled-reuse.js';

const CONCURRENCY = 4;
const TILE_SIZE = 256;
const PROGRESS_EVERY = 10;
const RETRY_PREFIX = 'Повтор пропущенных: ';

// The running download's requests: the host's inside it, the browser's fetch elsewhere.
let tileFetch = null;

// A decoded image, or null for anything short of one (status, decoding, abort, failure).
async function fetchTileAsImage(url, sig) {
  try {
    const res = await fetchTileBytes(url, sig, { fetchImpl: tileFetch || globalThis.fetch });
    if (!res.ok) return null;
    return await createImageBitmap(new Blob([res.bytes]));
  } catch {
    return null;
  }
}

function encodePng(canvas) {
  return new Promise((resolve) => {
    canvas.toBlob((blob) => {
      if (!blob) return resolve(null);
      blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), () => resolve(null));
    }, 'image/png');
  });
}

// The running download's blending: layers, opacity and one surface per worker.
let blend = null;

function makeSurface() {
  const canvas = document.createElement('canvas');
  canvas.width = TILE_SIZE;
  canvas.height = TILE_SIZE;
  return { canvas, ctx: canvas.getContext('2d') };
}

// The base layer's tile may have come with the size sample: drawn from its bytes, not asked again.
async function sampledImage(label, x, y, z) {
  const bytes = label === blend.base ? takeSampledTile(label, x, y, z) : null;
  return bytes ? createImageBitmap(new Blob([bytes])).catch(() => null) : null;
}

async function drawLayer(ctx, label, x, y, z, sig, alpha) {
  const url = label ? getTileUrl(label, x, y, z) : null;
  if (!url) return false;
  const image = (await sampledImage(label, x, y, z)) || (await fetchTileAsImage(url, sig));
  if (!image) return false;
  ctx.globalAlpha = alpha;
  ctx.drawImage(image, 0, 0, TILE_SIZE, TILE_SIZE);
  ctx.globalAlpha = 1;
  image.close?.();
  return true;
}

// PNG bytes of the blended tile, or null when no layer gave an image.
async function mergeTile(x, y, z, sig, workerIdx) {
  const { canvas, ctx } = blend.surfaces[workerIdx];
  ctx.clearRect(0, 0, TILE_SIZE, TILE_SIZE);
  let drawn = await drawLayer(ctx, blend.base, x, y, z, sig, 1);
  if (blend.layer2) drawn = (await drawLayer(ctx, blend.layer2, x, y, z, sig, blend.opacity)) || drawn;
  for (const overlay of blend.overlays) drawn = (await drawLayer(ctx, overlay, x, y, z, sig, 1)) || drawn;
  return drawn ? encodePng(canvas) : null;
}

// The retry's pass shows its own figures: how many of the failed positions it has tried.
function showProgress(run) {
  const from = run.retry || { done: 0, errors: 0, started: run.started };
  const shown = progressText(run.done - from.done, run.total, run.errors - from.errors, (Date.now() - from.started) / 1000, run.present, run.retry ? 0 : run.stale);
  if (run.retry) shown.status = `${RETRY_PREFIX}${shown.status}`;
  byId('dl-prog-bar').style.width = `${shown.pct}%`;
  byId('dl-prog-status').textContent = shown.status;
  byId('dl-prog-speed').textContent = shown.speed;
}

// True when the position's tile was stored.
async function storeTile(run, x, y, z, workerIdx) {
  if (blend) {
    const bytes = await mergeTile(x, y, z, run.sig, workerIdx);
    if (run.sig.aborted) throw new DownloadAborted();
    if (!bytes) return false;
    await run.pkg.add(x, y, z, bytes);
    return true;
  }
  const url = getTileUrl(run.base, x, y, z);
  if (!url) return false;
  const res = await fetchTileBytes(url, run.sig, { fetchImpl: tileFetch });
  if (!res.ok) return false;
  await run.pkg.add(x, y, z, res.bytes);
  return true;
}

// One position: stored, counted as an error (and kept for the retry), or (aborted) not
// counted at all.
async function position(run, task, workerIdx) {
  try {
    if (!(await storeTile(run, task.x, task.y, task.z, workerIdx))) {
      run.errors++;
      run.failed.push(task);
    }
  } catch (e) {
    if (e instanceof DiskFull) {
      run.full = true;
      run.stopWorkers();
    }
    if (e instanceof DownloadAborted || e instanceof DiskFull) return;
    run.errors++;
    run.failed.push(task);
  }
  run.done++;
  if (run.done % PROGRESS_EVERY === 0 || run.done - (run.retry?.done ?? 0) === run.total) showProgress(run);
}

// The four workers: the host's own for a plain download inside it, else the page's.
async function runDownload(run, positions) {
  if (blend || !run.pkg.lanes) return runWorkers(CONCURRENCY, positions, run.sig, (task, i) => position(run, task, i));
  const from = { done: run.hostDone, errors: run.hostErrors };
  run.full = await runHostLanes(run.pkg.lanes, positions, run.sig, (t) => getTileUrl(run.base, t.x, t.y, t.z), (done, errors) => {
    const crossed = Math.floor(done / PROGRESS_EVERY) !== Math.floor(run.hostDone / PROGRESS_EVERY);
    run.hostDone = done;
    run.hostErrors = errors;
    run.done = done + run.reused;
    run.errors = errors;
    if (crossed || run.done - (run.retry?.done ?? 0) === run.total) showProgress(run);
  }, from);
}

// The positions still to fetch: the package's own set difference when it is on disk (and,
// refreshing, the tiles it holds from before the limit), else the ones that failed in this run.
async function stillMissing(run, ranges) {
  if (!run.pkg.missing) return { count: run.failed.length, missing: run.failed.length, stale: 0, positions: run.failed.splice(0) };
  const m = await run.pkg.missing(ranges, run.staleBefore ?? undefined);
  const stale = run.staleBefore === null ? 0 : m.stale || 0;
  return { count: m.missing + stale, missing: m.missing, stale, present: m.present, runs: m.runs, positions: positionsOfRuns(m.runs) };
}

// Failed tiles are fetched once more at the end: most failures are a server's moment.
async function retryFailed(run, ranges) {
  if (run.sig.aborted || run.full || run.errors === 0) return;
  const left = await stillMissing(run, ranges);
  if (left.count === 0) return;
  run.retry = { done: run.done, errors: run.errors, started: Date.now() };
  run.total = left.count;
  await runDownload(run, left.positions);
}

// The chosen path inside the host; undefined when cancelled, null to go on without one.
async function askPath(fileName) {
  if (!hostFilesAvailable()) return null;
  const options = saveDialogOptions(fileName, rememberedFolders().lastSaveDir);
  options.filters = [{ name: 'SQLiteDB', extensions: ['sqlitedb'] }];
  try {
    const path = await saveDialog(options);
    if (!path) return undefined;
    rememberSaveFolder(path);
    return path;
  } catch (e) {
    console.warn('Окно сохранения не открылось:', e);
    return null;
  }
}

function offerDownload(bytes, fileName) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function savePackage(run, path, fileName) {
  const fetched = run.done - run.errors;
  // A continued package is kept whatever this run added: its earlier tiles are the user's.
  if (fetched <= 0 && !run.resume) {
    showToast(run.full ? '❌ Диск заполнен: не сохранено ни одного тайла' : 'Не удалось скачать ни одного тайла', run.full ? 'error' : undefined);
    return;
  }
  byId('dl-prog-status').textContent = 'Сохранение файла...';
  const stopped = run.sig.aborted && !run.full;
  const missing = stopped || run.full ? 0 : run.missing;
  let saved = fetched;
  // The host's count is what the file holds (a full disk rolls back the tiles of its last batch).
  if (run.pkg.onDisk) saved = await run.pkg.finish();
  run.kept = true;
  const bytes = run.pkg.onDisk ? null : run.pkg.export();
  const refresh = run.staleLeft === null ? null : { refreshed: run.stale - run.staleLeft, left: stopped ? 0 : run.staleLeft };
  const counts = savedCounts(saved, run.present, missing, refresh);
  if (path) {
    if (bytes) await writeBytes(path, bytes);
    const { name } = splitPath(path);
    if (run.full) showToast(`❌ Диск заполнен: сохранено ${saved} тайлов в ${name}`, 'error');
    else showToast(`${stopped ? '⏹ Остановлено. Сохранено' : '✅ Сохранено'}: ${name} ${counts}`);
  } else {
    offerDownload(bytes, fileName);
    showToast(`${stopped ? '⏹ Остановлено. Скачано' : '✅ Скачано'}: ${fileName} ${counts}`);
  }
}

export async function downloadTiles() {
  if (downloadRun.dlAbortController) return;
  if (!downloadArea._dlBounds) {
    showToast('Область не выбрана');
    return;
  }
  const job = readJob();
  if (job.zMin > job.zMax) {
    showToast('Зум "от" должен быть ≤ зум "до"');
    return;
  }
  const refresh = refreshAsked();
  if (refresh === undefined) return;
  const path = await askPath(job.fileName);
  if (path === undefined) return;
  // An existing package chosen as the destination takes the new area's tiles; those it
  // holds stay (a file that is no package of this format is refused, never replaced).
  await runJob(job, path, await isFile(path), refresh);
}

// "Обновить старше N дней": null without the tick, undefined (refused, said) on bad days.
function refreshAsked() {
  try {
    return readRefresh();
  } catch (e) {
    showToast(e.message);
    return undefined;
  }
}

async function isFile(path) {
  const exists = hostServices()?.fs?.exists;
  if (!path || typeof exists !== 'function') return false;
  try {
    return (await exists(path)) === true;
  } catch {
    return false;
  }
}

// "⬇ Продолжить" / "Повторить пропущенные": the same job into the same package, only the
// positions it does not hold yet.
export async function resumeDownload() {
  const target = downloadRun.resumable;
  if (downloadRun.dlAbortController || !target) return;
  const refresh = refreshAsked();
  if (refresh === undefined) return;
  await runJob(target.job, target.path, true, refresh);
}

// refresh: { staleBefore } of "Обновить старше N дней", or null; it counts only for a
// package on disk that is continued.
async function runJob(job, path, resume, refresh = null) {
  const estimate = estimateTiles(job.bounds, job.zMin, job.zMax);
  const ranges = gridRanges(estimate);
  // Inside the host the tiles go to disk as they come; elsewhere into sql.js in memory.
  const tiles = path ? hostTilesService(hostServices()) : null;
  showResumable(null);
  showProgressArea(true);
  byId('dl-prog-bar').style.width = '0%';
  byId('dl-prog-status').textContent = preparingText(!!tiles);
  byId('dl-prog-speed').textContent = '';
  const controller = new AbortController();
  downloadRun.dlAbortController = controller;
  let pkg = null;
  let run = null;
  tileFetch = tileFetchOf(hostServices());
  try {
    stopSizeSample();
    const staleBefore = tiles && resume && refresh ? refresh.staleBefore : null;
    pkg = tiles ? await createHostPackage(tiles, path, job.format, job.zMin, job.zMax, { job: storedJob(job), resume, refresh: staleBefore !== null })
      : createTilePackage(await loadSqlJs(), job.format, job.zMin, job.zMax);
    blend = job.overlays.length || job.layer2 ? {
      base: job.base, layer2: job.layer2, overlays: job.overlays, opacity: job.opacity,
      surfaces: Array.from({ length: CONCURRENCY }, makeSurface),
    } : null;
    // A full disk stops the page's workers as a stop would (`full` tells the two apart).
    run = {
      base: job.base, pkg, sig: controller.signal, done: 0, errors: 0, total: estimate.total, started: Date.now(),
      full: false, stopWorkers: () => controller.abort(), failed: [], present: 0, missing: 0, resume,
      hostDone: 0, hostErrors: 0, staleBefore, stale: 0, staleLeft: null, reused: 0,
    };
    let positions = tilePositions(estimate);
    let wanted = inRanges(ranges);
    if (resume && pkg.missing) {
      const left = await stillMissing(run, ranges);
      run.present = left.present;
      run.stale = left.stale;
      run.total = left.count;
      positions = left.positions;
      wanted = inRuns(left.runs);
    }
    if (!blend) positions = await reuseSampled(run, positions, wanted);
    if (!run.full) await runDownload(run, positions);
    await retryFailed(run, ranges);
    // Refreshing, the count of refreshed tiles is read back from the package, also after a stop.
    if (!run.full && (!run.sig.aborted || staleBefore !== null)) {
      const left = await stillMissing(run, ranges);
      run.missing = left.missing;
      if (staleBefore !== null) run.staleLeft = left.stale;
    }
    pkg.release();
    await savePackage(run, path, job.fileName);
    removeSelectRect(store.map);
  } catch (e) {
    console.error('Скачивание тайлов не удалось:', e);
    showToast(`Ошибка скачивания: ${e && e.message ? e.message : e}`);
  } finally {
    pkg?.close();
    blend = null;
    tileFetch = null;
    showProgressArea(false);
    if (downloadRun.dlAbortController === controller) downloadRun.dlAbortController = null;
    // A package on disk that still lacks positions can be continued from this window.
    if (tiles && run?.kept && (run.sig.aborted || run.missing > 0 || run.staleLeft > 0) && !run.full) {
      showResumable({ path, job }, run.sig.aborted ? RESUME_LABEL : RETRY_LABEL);
    }
  }
}

// The job as the package keeps it (the file name is the package's own).
function storedJob(job) {
  const { fileName, ...kept } = job;
  return kept;
}

export function stopTileDownload() {
  if (!downloadRun.dlAbortController) return;
  downloadRun.dlAbortController.abort();
  downloadRun.dlAbortController = null;
  showToast('Скачивание остановлено. Скачанные тайлы будут сохранены.');
}
