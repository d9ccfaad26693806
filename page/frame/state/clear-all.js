// Clearing all data on request: the toolbar's "🗑" asks in the window
// modal-clear-confirm, "🗑 Удалить" clears. Nothing is written at once: the save timers
// carry the empty state to local storage and to the state file. What is counted and what
// is cleared are the stored parts' (stored-parts.js).
import { store } from '../../store.js';
import { byId, h } from '../dom.js';
import { openModal, closeModal } from '../modals.js';
import { showToast } from '../toast.js';
import { storedParts } from './stored-parts.js';
import { clearCurrentData, rebuildDataViews } from './persistence.js';

const count = (n) => Number(n).toLocaleString('ru-RU');

/** Opens the question with the parts' counts, or says the map is already empty. */
export function showClearConfirm() {
  const counted = storedParts().filter((p) => p.count).map((p) => [p.count.label, p.count.now()]);
  if (counted.every(([, n]) => n === 0)) {
    showToast('Карта уже пуста');
    return;
  }
  byId('clear-confirm-info').replaceChildren(
    ...counted.flatMap(([label, n], i) => [`${i ? ' · ' : ''}${label}: `, h('b', {}, count(n))]));
  openModal('modal-clear-confirm');
}

/** "🗑 Удалить": everything goes; each part is back to a first start. */
export function clearAllDataConfirmed() {
  closeModal('modal-clear-confirm');
  clearCurrentData({ all: true });
  store.undoStack.length = 0;
  rebuildDataViews();
  showToast('🗑 Все данные удалены');
}

export function initClearConfirm() {
  byId('clear-confirm-cancel').addEventListener('click', () => closeModal('modal-clear-confirm'));
  byId('clear-confirm-ok').addEventListener('click', clearAllDataConfirmed);
}
