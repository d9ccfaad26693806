// The file window (modal-files: every writer and loader behind one button each) and the
// selection dialog of writer B (modal-save-gpx, also Ctrl+S).
import { store } from '../store.js';
import { openModal, closeModal } from '../frame/modals.js';
import { showToast } from '../frame/toast.js';
import { setAction } from '../frame/actions.js';
import { h, byId } from '../frame/dom.js';
import { openActions, saveActions } from './file-actions.js';
import { saveGPXWithData } from './savers.js';

// ---- the file window ----

const SAVE_BUTTONS = [
  ['files-save-wpt', '💾 Точки (.wpt)', saveActions.saveWaypointsWPT],
  ['files-save-wpt-gpx', '💾 Точки (.gpx)', saveActions.saveWaypointsGPX],
  ['files-save-plt', '💾 Треки (.plt)', saveActions.saveTracksPLT],
  ['files-save-trk-gpx', '💾 Треки (.gpx)', saveActions.saveTracksGPX],
  ['files-save-rte', '💾 Маршруты (.rte)', saveActions.saveRoutesRTE],
  ['files-save-rte-gpx', '💾 Маршруты (.gpx)', saveActions.saveRoutesGPX],
];

const LOAD_BUTTONS = [
  ['files-load-wpt', '📥 Точки (.wpt)', openActions.loadWPT],
  ['files-load-plt', '📥 Треки (.plt)', openActions.loadPLT],
  ['files-load-rte', '📥 Маршруты (.rte)', openActions.loadRTE],
  ['files-load-gpx', '📥 GPX файл', openActions.loadGPXFile],
];

// A failed flow is logged; the click itself never throws.
function button(id, className, text, fn) {
  const b = h('button', { id, className }, text);
  b.addEventListener('click', () => {
    b.blur();
    Promise.resolve()
      .then(fn)
      .catch((e) => console.error(`${id} failed:`, e));
  });
  return b;
}

const fileButtons = (rows) => rows.map(([id, text, fn]) => button(id, 'btn-secondary files-btn', text, fn));

function buildFilesWindow(body) {
  body.replaceChildren(
    h('div', { className: 'files-section' },
      h('div', { className: 'files-section-title' }, 'Сохранить'),
      h('div', { className: 'files-grid' }, ...fileButtons(SAVE_BUTTONS)),
      button('files-save-gpx-all', 'btn-primary files-btn files-wide', '💾 Сохранить в .gpx', showSaveGPXDialog)),
    h('div', { className: 'files-section' },
      h('div', { className: 'files-section-title' }, 'Загрузить'),
      h('div', { className: 'files-grid' }, ...fileButtons(LOAD_BUTTONS))),
    h('div', { className: 'files-footer' },
      button('files-close', 'btn-secondary', 'Закрыть', () => closeModal('modal-files'))));
}

// ---- the selection dialog of writer B ----

const countOfSet = (set) => store.waypoints.filter((w) => w.setId === set.id).length;

function tickRow(className, data, checked, disabled, ...label) {
  const box = h('input', { type: 'checkbox', className, dataset: data });
  box.checked = checked;
  box.disabled = disabled;
  return h('label', { className: 'save-gpx-row' + (disabled ? ' disabled' : '') }, box, ...label);
}

function colourDot(colour) {
  const dot = h('span', { className: 'save-gpx-dot' }, '●');
  dot.style.color = colour == null ? '' : String(colour);
  return dot;
}

function fillSaveDetails(list) {
  const groups = [];
  if (store.waypointSets.length) {
    groups.push(h('div', { className: 'save-gpx-heading' }, '📍 Наборы точек'));
    for (const set of store.waypointSets) {
      const n = countOfSet(set);
      groups.push(tickRow('save-gpx-set', { setId: String(set.id) }, n > 0, n === 0,
        h('span', { className: 'save-gpx-name' }, String(set.name ?? '')), ` (${n})`));
    }
  }
  if (store.tracks.length) {
    groups.push(h('div', { className: 'save-gpx-heading' }, '〜 Треки'));
    for (const t of store.tracks) {
      groups.push(tickRow('save-gpx-track', { trackId: String(t.id) }, true, false, colourDot(t.color),
        h('span', { className: 'save-gpx-name' }, String(t.name ?? '')), ` (${(t.points || []).length} точек)`));
    }
  }
  if (store.routes.length) {
    groups.push(h('div', { className: 'save-gpx-heading' }, '⚑ Маршруты'));
    for (const r of store.routes) {
      groups.push(tickRow('save-gpx-route', { routeId: String(r.id) }, true, false, colourDot(r.color),
        h('span', { className: 'save-gpx-name' }, String(r.name ?? '')), ` (${(r.points || []).length} КП)`));
    }
  }
  list.replaceChildren(...groups);
}

function buildSaveDialog(body) {
  body.replaceChildren(
    h('div', { className: 'save-gpx-prompt' }, 'Выберите данные для сохранения:'),
    h('div', { id: 'save-gpx-details', className: 'save-gpx-details' }),
    h('div', { className: 'save-gpx-footer' },
      button('save-gpx-cancel', 'btn-secondary', 'Отмена', () => closeModal('modal-save-gpx')),
      button('save-gpx-confirm', 'btn-primary', '💾 Сохранить', saveSelectedGPX)));
}

/** Opens the selection dialog, or says that there is nothing to save. */
function showSaveGPXDialog() {
  if (!store.waypoints.length && !store.tracks.length && !store.routes.length) {
    showToast('Нет данных для сохранения');
    return;
  }
  const list = byId('save-gpx-details');
  if (!list) return;
  fillSaveDetails(list);
  openModal('modal-save-gpx');
}

const tickedIds = (list, className, key) => new Set(
  [...list.querySelectorAll(`input.${className}`)].filter((b) => b.checked && !b.disabled).map((b) => Number(b.dataset[key])));

/** Writes the ticked sets, tracks and routes with writer B; keeps the dialog open for none. */
function saveSelectedGPX() {
  const list = byId('save-gpx-details');
  if (!list) return undefined;
  const sets = tickedIds(list, 'save-gpx-set', 'setId');
  const trackIds = tickedIds(list, 'save-gpx-track', 'trackId');
  const routeIds = tickedIds(list, 'save-gpx-route', 'routeId');
  if (!sets.size && !trackIds.size && !routeIds.size) {
    showToast('Выберите хотя бы один объект');
    return undefined;
  }
  closeModal('modal-save-gpx');
  return saveGPXWithData(
    store.waypoints.filter((w) => sets.has(w.setId)),
    store.tracks.filter((t) => trackIds.has(t.id)),
    store.routes.filter((r) => routeIds.has(r.id)));
}

export function initFilesWindow() {
  const files = byId('modal-files-body');
  if (files) buildFilesWindow(files);
  const save = byId('modal-save-gpx-body');
  if (save) buildSaveDialog(save);
  setAction('showSaveGPXDialog', showSaveGPXDialog);
}
