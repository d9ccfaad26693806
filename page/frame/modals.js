// Floating windows: open, close, drag by the header, tabs. A window is an overlay
// element (class modal-overlay, the window's id) holding the window proper (.modal).
// Features hook in with onModalOpen(id, fn) (runs on every opening, also of an open
// window) and setCloseMarkAction(id, fn) (what the header's "✕" does instead of closing).
import { bus } from '../store.js';
import { byId } from './dom.js';

const openHooks = new Map();
const closeMarkActions = new Map();

function overlayOf(id) {
  const el = byId(id);
  return el && el.classList.contains('modal-overlay') ? el : null;
}

export function onModalOpen(id, fn) {
  if (!openHooks.has(id)) openHooks.set(id, []);
  openHooks.get(id).push(fn);
}

export function setCloseMarkAction(id, fn) {
  closeMarkActions.set(id, fn);
}

export function isModalOpen(id) {
  return !!overlayOf(id)?.classList.contains('open');
}

export function openModal(id) {
  const el = overlayOf(id);
  if (!el) {
    console.warn('openModal: no window', id);
    return;
  }
  el.classList.add('open');
  for (const fn of openHooks.get(id) || []) {
    try {
      fn(id);
    } catch (e) {
      console.error(`Opening ${id} failed:`, e);
    }
  }
  bus.emit('modal-opened', id);
}

export function closeModal(id) {
  const el = overlayOf(id);
  if (!el || !el.classList.contains('open')) return;
  el.classList.remove('open');
  bus.emit('modal-closed', id);
}

export function closeAllModals() {
  for (const el of document.querySelectorAll('.modal-overlay.open')) closeModal(el.id);
}

// The header's close mark: the window's own action when it has one, else close.
function closeMark(id) {
  const fn = closeMarkActions.get(id);
  if (fn) fn(id);
  else closeModal(id);
}

// Keeps at least this much of a dragged window on the page, so its header can
// always be grabbed again.
const KEEP_VISIBLE_PX = 60;

// Follows the pointer from a mouse press on the window's header until the button is
// released. The window's visible top-left corner stays at the same offset from the
// pointer; right-anchoring and centring are dropped on the way so it does not jump.
export function startDrag(event, id) {
  const win = overlayOf(id)?.querySelector('.modal');
  if (!win || (event.button !== undefined && event.button !== 0)) return;
  event.preventDefault();
  // Land the opening fade first: its scale would skew the measured corner.
  for (const a of win.getAnimations?.() || []) if (a.effect?.getComputedTiming().endTime !== Infinity) a.finish();
  const rect = win.getBoundingClientRect();
  const offsetX = event.clientX - rect.left;
  const offsetY = event.clientY - rect.top;
  const place = (left, top) => {
    const maxLeft = window.innerWidth - KEEP_VISIBLE_PX;
    const minLeft = KEEP_VISIBLE_PX - win.offsetWidth;
    const maxTop = window.innerHeight - KEEP_VISIBLE_PX;
    win.style.left = `${Math.round(Math.min(maxLeft, Math.max(minLeft, left)))}px`;
    win.style.top = `${Math.round(Math.min(maxTop, Math.max(0, top)))}px`;
  };
  win.style.right = 'auto';
  win.style.bottom = 'auto';
  win.style.transform = 'none';
  win.style.margin = '0';
  place(rect.left, rect.top);
  win.classList.add('dragging');
  const move = (e) => place(e.clientX - offsetX, e.clientY - offsetY);
  const stop = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', stop);
    win.classList.remove('dragging');
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', stop);
}

// Within the window (or other container) that holds the tab button, makes the button
// and the content block active and every other tab button and content block inactive.
export function switchTab(button, contentId) {
  const scope = button?.closest('.modal') || button?.parentElement?.parentElement || document;
  for (const b of scope.querySelectorAll('.tab-btn')) b.classList.toggle('active', b === button);
  for (const c of scope.querySelectorAll('.tab-content')) c.classList.toggle('active', c.id === contentId);
}

// Binds every tab button with data-tab inside root (windows may call it for tabs
// they build later).
export function bindTabs(root = document) {
  for (const b of root.querySelectorAll('.tab-btn[data-tab]')) {
    if (b.dataset.tabBound) continue;
    b.dataset.tabBound = '1';
    b.addEventListener('click', () => switchTab(b, b.dataset.tab));
  }
}

// Close marks and drag headers of every window in the page.
export function initModals() {
  for (const overlay of document.querySelectorAll('.modal-overlay')) {
    const win = overlay.querySelector('.modal');
    if (!win) continue;
    win.querySelector('.modal-header .modal-close')?.addEventListener('click', () => closeMark(overlay.id));
    if (win.classList.contains('draggable')) {
      const header = win.querySelector('.modal-header');
      header?.addEventListener('mousedown', (e) => {
        if (e.target.closest('button, input, select, textarea, a')) return;
        startDrag(e, overlay.id);
      });
    }
  }
  bindTabs(document);
}
