// The download-settings window (modal-download-settings): the area's corners, the
// layers, zooms and format, the estimate and the proposed file name. The zoom selects,
// the format and the slider keep their values between openings; the layer lists, the
// overlay boxes and the file name are made anew on every opening.
import { store } from '../store.js';
import { byId, h } from '../frame/dom.js';
import { openModal, closeModal, setCloseMarkAction } from '../frame/modals.js';
import { estimateTiles } from './tile-grid.js';
import { estimateDisplay, packageFileName, MANY_TILES_WARNING, DEFAULT_PACKAGE_NAME } from './estimate-text.js';
import { dlLayerList, dlOverlayList, downloadBaseChoices, fileLabelOf } from './layer-lists.js';
import { downloadArea, downloadRun, removeSelectRect } from './offline-state.js';
import { settingsPlace } from './settings-place.js';
import { startSizeSample, sampledSize } from './estimate-sample.js';
import { REFRESH_DEFAULT_DAYS, REFRESH_MIN_DAYS, REFRESH_MAX_DAYS, REFRESH_DAYS_REFUSED, parseRefreshDays, staleBefore } from './refresh-choice.js';
import { hostServices } from '../host/runtime.js';

const SETTINGS_ID = 'modal-download-settings';
const NO_LAYER = '— нет —';
let onDownload = () => {};
let onStop = () => {};
let onResume = () => {};
export const RESUME_LABEL = '⬇ Продолжить';
export const RETRY_LABEL = 'Повторить пропущенные';

const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
const zoomOptions = (from, to, chosen) => range(from, to)
  .map((z) => h('option', { value: String(z), selected: z === chosen }, `z${z}`));
const row = (label, ...controls) => h('div', { className: 'dl-row' }, h('label', { className: 'dl-label' }, label), ...controls);
const options = (labels) => labels.map((l) => h('option', { value: l }, l));

function buildBody() {
  const layer2 = h('select', { id: 'dl-layer2-select' });
  layer2.addEventListener('change', () => {
    byId('dl-layer2-opacity-row').hidden = layer2.value === '';
    updateDownloadEstimate();
  });
  const opacity = h('input', { id: 'dl-layer2-opacity', type: 'range', min: '10', max: '90', step: '5', value: '50' });
  opacity.addEventListener('input', () => { byId('dl-layer2-opacity-val').textContent = `${opacity.value}%`; });
  const download = h('button', { id: 'dl-start', className: 'btn-primary' }, '⬇ Скачать');
  download.addEventListener('click', () => onDownload());
  const resume = h('button', { id: 'dl-resume', className: 'btn-primary', hidden: true }, RESUME_LABEL);
  resume.addEventListener('click', () => onResume());
  const cancel = h('button', { id: 'dl-cancel', className: 'btn-secondary' }, 'Отмена');
  cancel.addEventListener('click', () => cancelDownloadSettings());
  const stop = h('button', { id: 'dl-stop', className: 'btn-danger' }, '⏹ Остановить');
  stop.addEventListener('click', () => onStop());
  const onChange = (el) => { el.addEventListener('change', () => updateDownloadEstimate()); return el; };

  return [
    h('div', { className: 'dl-box', id: 'dl-area-box' }, h('div', { className: 'dl-box-title' }, 'Область'),
      h('div', {}, 'SW: ', h('span', { id: 'dl-sw' }, '—')),
      h('div', {}, 'NE: ', h('span', { id: 'dl-ne' }, '—'))),
    row('Базовая карта', onChange(h('select', { id: 'dl-layer-select' }))),
    h('div', { className: 'dl-row dl-zooms' },
      h('label', { className: 'dl-label' }, 'Зум от'), onChange(h('select', { id: 'dl-zoom-min' }, zoomOptions(6, 14, 9))),
      h('label', { className: 'dl-label' }, 'Зум до'), onChange(h('select', { id: 'dl-zoom-max' }, zoomOptions(9, 18, 13)))),
    row('Формат', h('select', { id: 'dl-format' },
      h('option', { value: 'locus', selected: true }, 'RMaps'), h('option', { value: 'osmand' }, 'OsmAnd'))),
    h('details', { className: 'dl-blend', id: 'dl-blend' },
      h('summary', {}, '▸ Наложить слои (второй слой + оверлеи)'),
      row('Второй слой', layer2),
      h('div', { className: 'dl-row', id: 'dl-layer2-opacity-row', hidden: true },
        h('label', { className: 'dl-label' }, 'Прозрачность:'), opacity, h('span', { id: 'dl-layer2-opacity-val' }, '50%')),
      row('Оверлеи', h('div', { id: 'dl-overlay-checks', className: 'dl-overlay-checks' }))),
    h('div', { className: 'dl-box', id: 'dl-estimate-box' }, h('div', { className: 'dl-box-title' }, 'Оценка'),
      h('div', { id: 'dl-est-tiles' }, '— тайлов'), h('div', { id: 'dl-est-package', hidden: true }),
      h('div', { id: 'dl-est-size' }, '— МБ'), sampleButton(),
      h('div', { id: 'dl-est-warn', className: 'dl-warn', hidden: true })),
    row('Имя файла', h('input', { id: 'dl-filename', type: 'text', value: DEFAULT_PACKAGE_NAME })),
    refreshRow(),
    h('div', { id: 'dl-buttons', className: 'dl-buttons' }, download, resume, cancel),
    h('div', { id: 'dl-progress-area', className: 'dl-progress', hidden: true },
      h('div', { id: 'dl-prog-status' }, 'Подготовка...'), h('div', { id: 'dl-prog-speed' }),
      h('div', { className: 'dl-prog-track' }, h('div', { id: 'dl-prog-bar', className: 'dl-prog-bar' })), stop),
  ];
}

// The sample starts by itself once the choice rests (estimate-sample.js); the button starts it
// at once, or again after no tile came (a link that was down).
function sampleButton() {
  const button = h('button', { id: 'dl-est-sample', className: 'btn-secondary', hidden: true }, SAMPLE_LABEL);
  button.addEventListener('click', () => startSizeSample(sampleRequest(), showSize));
  return button;
}

const SAMPLE_LABEL = '📏 Уточнить по тайлам';

// What the sample is of: the layer, the area and the zooms (the overlays do not change it).
function sampleRequest() {
  const { zMin, zMax } = readZooms();
  return { layer: byId('dl-layer-select').value, bounds: downloadArea._dlBounds, zMin, zMax };
}

// Beside the destination: it counts when the package chosen in the save dialog exists (or is
// continued). Only the host writes packages on disk; a browser's package is always new.
function refreshRow() {
  const tick = h('input', { id: 'dl-refresh', type: 'checkbox' });
  const days = h('input', {
    id: 'dl-refresh-days', type: 'number', min: String(REFRESH_MIN_DAYS), max: String(REFRESH_MAX_DAYS), step: '1',
    value: String(REFRESH_DEFAULT_DAYS), disabled: true, className: 'dl-refresh-days',
  });
  tick.addEventListener('change', () => { days.disabled = !tick.checked; });
  return h('div', {
    className: 'dl-row', id: 'dl-refresh-row', hidden: true,
    title: 'Если выбранный файл — уже существующий пакет: тайлы, скачанные раньше, скачиваются заново; если тайл не скачался, остаётся прежний',
  }, h('label', { className: 'dl-refresh' }, tick, ' Обновить старше ', days, ' дней'));
}

// null without the tick; { staleBefore } with it; throws (the refusal's text) on bad days.
export function readRefresh() {
  if (byId('dl-refresh-row')?.hidden || !byId('dl-refresh')?.checked) return null;
  const days = parseRefreshDays(byId('dl-refresh-days').value);
  if (days === null) throw new Error(REFRESH_DAYS_REFUSED);
  return { days, staleBefore: staleBefore(days) };
}

const isOpen = () => !!byId(SETTINGS_ID)?.classList.contains('open');

const corner = (lat, lng) => `${lat.toFixed(4)}, ${lng.toFixed(4)}`;

export function getSelectedOverlays() {
  return [...document.querySelectorAll('#dl-overlay-checks .dl-overlay-cb')].filter((b) => b.checked).map((b) => b.value);
}

export function readZooms() {
  return { zMin: parseInt(byId('dl-zoom-min').value, 10), zMax: parseInt(byId('dl-zoom-max').value, 10) };
}

export function updateDownloadEstimate() {
  if (!downloadArea._dlBounds) return;
  const { zMin, zMax } = readZooms();
  const est = estimateTiles(downloadArea._dlBounds, zMin, zMax);
  const k = getSelectedOverlays().length;
  const shown = estimateDisplay(est.total, k);
  byId('dl-est-tiles').textContent = shown.tilesText;
  byId('dl-est-package').textContent = shown.packageText;
  byId('dl-est-package').hidden = false;
  showSize();
  const warn = byId('dl-est-warn');
  warn.textContent = shown.warn ? MANY_TILES_WARNING : '';
  warn.hidden = !shown.warn;
  byId('dl-filename').value = packageFileName(fileLabelOf(byId('dl-layer-select').value), k, zMin, zMax);
}

// The size line and the sample's button; also what the sample calls when it starts and ends
// (never the file name, which the user may be typing meanwhile).
function showSize() {
  if (!downloadArea._dlBounds) return;
  const { zMin, zMax } = readZooms();
  const total = estimateTiles(downloadArea._dlBounds, zMin, zMax).total;
  const k = getSelectedOverlays().length;
  // A blended tile is drawn anew and its size is not the layer's: such a package keeps the
  // 25 KB figure.
  const blended = k > 0 || byId('dl-layer2-select').value !== '';
  // The window is shown when the wait ends: one closed meanwhile (Escape) asks nothing. A
  // package being continued holds most of its tiles: the sample would ask those again.
  const auto = !blended && total > 0 && !downloadRun.dlAbortController && !downloadRun.resumable;
  const sample = sampledSize(sampleRequest(), total, { auto, shown: showSize, wanted: () => isOpen() && !downloadRun.dlAbortController });
  byId('dl-est-size').textContent = (!blended && sample.text) || estimateDisplay(total, k).sizeText;
  const button = byId('dl-est-sample');
  button.hidden = blended || total === 0 || !!sample.text;
  button.disabled = sample.running;
  button.textContent = sample.running ? '⏳ Уточняем...' : SAMPLE_LABEL;
}

export function showProgressArea(shown) {
  byId('dl-progress-area').hidden = !shown;
  byId('dl-buttons').hidden = shown;
}

// target: { path, job } of a package on disk that lacks positions of its job, or null.
export function showResumable(target, label = RESUME_LABEL) {
  downloadRun.resumable = target;
  const button = byId('dl-resume');
  if (!button) return;
  button.textContent = label;
  button.hidden = !target;
}

export function openDownloadSettings(bounds) {
  showResumable(null);
  byId('dl-sw').textContent = corner(bounds.south, bounds.west);
  byId('dl-ne').textContent = corner(bounds.north, bounds.east);
  const base = byId('dl-layer-select');
  const choices = downloadBaseChoices();
  base.replaceChildren(...choices.map((c) => h('option', { value: c.value }, c.text)));
  base.value = choices.some((c) => c.value === store.currentBaseLayerName) ? store.currentBaseLayerName : (choices[0]?.value ?? '');
  byId('dl-layer2-select').replaceChildren(h('option', { value: '', selected: true }, NO_LAYER), ...options(dlLayerList));
  byId('dl-layer2-opacity-row').hidden = true;
  byId('dl-overlay-checks').replaceChildren(...dlOverlayList.map((label) => h('label', { className: 'dl-overlay-item' },
    h('input', { type: 'checkbox', className: 'dl-overlay-cb', value: label }), label)));
  for (const b of document.querySelectorAll('#dl-overlay-checks .dl-overlay-cb')) {
    b.addEventListener('change', () => updateDownloadEstimate());
  }
  downloadArea._dlBounds = { ...bounds };
  byId('dl-refresh-row').hidden = typeof hostServices()?.tiles?.missing !== 'function';
  showProgressArea(false);
  updateDownloadEstimate();
  openModal(SETTINGS_ID);
  placeBesideArea(bounds);
}

// The window opens beside the area just drawn, never over it; the map moves when neither
// side has room.
function placeBesideArea(bounds) {
  const map = store.map;
  const win = byId(SETTINGS_ID)?.querySelector('.modal');
  if (!map || !win) return;
  const box = map.getContainer().getBoundingClientRect();
  const nw = map.latLngToContainerPoint([bounds.north, bounds.west]);
  const se = map.latLngToContainerPoint([bounds.south, bounds.east]);
  const area = { left: box.left + nw.x, top: box.top + nw.y, right: box.left + se.x, bottom: box.top + se.y };
  const space = { left: box.left, top: box.top, right: Math.min(box.right, window.innerWidth), bottom: Math.min(box.bottom, window.innerHeight) };
  const place = settingsPlace(area, { width: win.offsetWidth, height: win.offsetHeight }, space);
  Object.assign(win.style, { left: `${Math.round(place.left)}px`, right: 'auto', transform: 'none', margin: '0' });
  win.style.setProperty('--modal-top', `${Math.round(place.top)}px`);
  win.style.top = '';
  if (place.pan[0] || place.pan[1]) map.panBy(place.pan, { animate: false });
}

export function cancelDownloadSettings() {
  closeModal(SETTINGS_ID);
  startSizeSample(null);
  removeSelectRect(store.map);
  if (downloadRun.dlAbortController) downloadRun.dlAbortController.abort();
}

// download: the "⬇ Скачать" button; stop: "⏹ Остановить"; resume: "⬇ Продолжить".
export function initDownloadSettings({ download, stop, resume }) {
  onDownload = download;
  onStop = stop;
  onResume = resume || (() => {});
  byId(`${SETTINGS_ID}-body`).replaceChildren(...buildBody());
  setCloseMarkAction(SETTINGS_ID, () => cancelDownloadSettings());
}
