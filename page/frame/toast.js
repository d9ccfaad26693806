// The toast: one message at a time, 2.5 s on screen, then a short fade-out. A new
// toast always replaces the one on screen and gets its full time.
import { byId } from './dom.js';
import { toastKind } from './toast-kind.js';
import { placeToast } from './toast-place.js';

const TOAST_MS = 2500;
const FADE_OUT_MS = 180;

let hideTimer = null;
let endTimer = null;

export function showToast(message, type) {
  const el = byId('toast');
  if (!el) return;
  clearTimeout(hideTimer);
  clearTimeout(endTimer);
  const kind = toastKind(message, type);
  el.className = '';
  el.textContent = message == null ? '' : String(message);
  el.dataset.type = kind || 'none';
  void el.offsetWidth; // restart the entry animation
  el.className = kind ? `show ${kind}` : 'show';
  placeToast(el);
  hideTimer = setTimeout(() => {
    el.classList.add('hiding');
    endTimer = setTimeout(() => el.classList.remove('show', 'hiding'), FADE_OUT_MS);
  }, TOAST_MS);
}
