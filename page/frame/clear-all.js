// Clearing all data on request: the toolbar's "🗑" asks in the window
// modal-clear-confirm, "🗑 Удалить" clears. Nothing is written at once: the save timers
// carry the empty state to local storage and to the state file.
import { store } from '../store.js';
import { byId, h } from './dom.js';
import { openModal, closeModal } from './modals.js';
import { showToast } from './toast.js';
import { newWaypointSetRecord } from '../core/records.js';
import { clearCurrentData, rebuildDataViews } from './persistence.js';

const count = (n) => Number(n).toLocaleString('ru-RU');

/** Opens the question with the three counts, or says the map is already empty. */
export function showClearConfirm() {
  const wpts = store.waypoints.length;
  const tracks = store.tracks.length; // a track being drawn counts
  const routes = store.routes.length; // so does a route being built
  if (wpts === 0 && tracks === 0 && routes === 0) {
    showToast('Карта уже пуста');
    return;
  }
  byId('clear-confirm-info').replaceChildren(
    'Точек: ', h('b', {}, count(wpts)),
    ' · Треков: ', h('b', {}, count(tracks)),
    ' · Маршрутов: ', h('b', {}, count(routes)));
  openModal('modal-clear-confirm');
}

/** "🗑 Удалить": everything goes; one empty set "Основной" (id 1) remains, active. */
export function clearAllDataConfirmed() {
  closeModal('modal-clear-confirm');
  clearCurrentData();
  store.waypointSets.push(newWaypointSetRecord(1, 'Основной'));
  store.activeSetId = 1;
  store.waypointSetIdCounter = 2;
  store.undoStack.length = 0;
  rebuildDataViews();
  showToast('🗑 Все данные удалены');
}

export function initClearConfirm() {
  byId('clear-confirm-cancel').addEventListener('click', () => closeModal('modal-clear-confirm'));
  byId('clear-confirm-ok').addEventListener('click', clearAllDataConfirmed);
}
