// What a download is asked for, read from the settings window and written back into it: the
// area, the zooms, the layers and the format. Inside the host the package keeps it
// (its own table, which readers of the SQLiteDB layout pass over), so a stopped, failed or
// killed download can be continued with exactly these settings.
import { byId } from '../frame/dom.js';
import { DEFAULT_PACKAGE_NAME } from './estimate-text.js';
import { downloadArea } from './offline-state.js';
import { getSelectedOverlays, readZooms, openDownloadSettings, updateDownloadEstimate, showResumable } from './settings-window.js';

export function readJob() {
  return {
    bounds: { ...downloadArea._dlBounds },
    ...readZooms(),
    base: byId('dl-layer-select').value,
    layer2: byId('dl-layer2-select').value,
    opacity: Number(byId('dl-layer2-opacity').value) / 100,
    overlays: getSelectedOverlays(),
    format: byId('dl-format').value,
    fileName: byId('dl-filename').value || DEFAULT_PACKAGE_NAME,
  };
}

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

// A job read back from a package is the page's own text, but a file can hold anything.
export function isJob(job) {
  const b = job && job.bounds;
  return !!b && ['south', 'west', 'north', 'east'].every((k) => finite(b[k]))
    && Number.isInteger(job.zMin) && Number.isInteger(job.zMax) && job.zMin <= job.zMax && job.zMin >= 0 && job.zMax <= 30
    && typeof job.base === 'string' && (job.format === 'locus' || job.format === 'osmand')
    && (job.overlays === undefined || (Array.isArray(job.overlays) && job.overlays.every((o) => typeof o === 'string')));
}

function choose(id, value) {
  const select = byId(id);
  if (!select || value === undefined || value === null) return;
  if (![...select.options].some((o) => o.value === String(value))) {
    select.append(Object.assign(document.createElement('option'), { value: String(value), textContent: String(value) }));
  }
  select.value = String(value);
}

// Fills the (open) settings window with the job, so what is shown is what runs.
function showJob(job) {
  choose('dl-layer-select', job.base);
  choose('dl-zoom-min', job.zMin);
  choose('dl-zoom-max', job.zMax);
  choose('dl-format', job.format);
  choose('dl-layer2-select', job.layer2 || '');
  byId('dl-layer2-opacity-row').hidden = !job.layer2;
  if (finite(job.opacity)) byId('dl-layer2-opacity').value = String(Math.round(job.opacity * 100));
  const ticked = new Set(job.overlays || []);
  for (const b of document.querySelectorAll('#dl-overlay-checks .dl-overlay-cb')) b.checked = ticked.has(b.value);
}

// The settings window for a package left short (a kill, a stop in an earlier run), with its
// job shown and "⬇ Продолжить" offered.
export function openResumable(path, job) {
  openDownloadSettings(job.bounds);
  showJob(job);
  updateDownloadEstimate();
  showResumable({ path, job: { overlays: [], layer2: '', opacity: 0.5, ...job } });
}
