// The "Участники" panel: status dot, header count, the device rows, dragging by the
// header and its way back to the default place. Server texts go in as text nodes.
import { byId, h, setText } from '../frame/dom.js';
import {
  sortDevices, headerText, hasPosition, isOffline, labelName, rowMetaText, panelSpeedText,
} from './live-core.js';

export const PANEL_TITLE = 'Участники';

// Built once at start-up; hidden until monitoring is switched on.
export function buildLivePanel({ onClose, onShowAll, onZoomTo }) {
  const panel = h('div', { id: 'live-sidebar', 'aria-hidden': 'true' },
    h('div', { className: 'live-header', id: 'live-header' },
      h('span', { id: 'live-status-dot', className: 'live-dot' }),
      h('span', { id: 'live-header-text' }, PANEL_TITLE),
      h('button', { type: 'button', className: 'live-header-btn', id: 'live-show-all', title: 'Показать всех' }, '🎯'),
      h('button', { type: 'button', className: 'live-header-btn', id: 'live-close', title: 'Закрыть' }, '✕')),
    h('div', { id: 'live-devices-list' }));
  document.body.appendChild(panel);
  byId('live-close').addEventListener('click', onClose);
  byId('live-show-all').addEventListener('click', onShowAll);
  byId('live-devices-list').addEventListener('click', (e) => {
    const row = e.target.closest('.live-row');
    if (row) onZoomTo(Number(row.dataset.lat), Number(row.dataset.lon));
  });
  makeDraggable(panel, byId('live-header'));
  return panel;
}

export function showLivePanel(shown) {
  const panel = byId('live-sidebar');
  panel.classList.toggle('open', shown);
  panel.setAttribute('aria-hidden', shown ? 'false' : 'true');
  byId('btn-live').classList.toggle('live-on', shown);
}

// '' (grey, at first), 'ok', 'error' or 'off'.
export function setLiveDot(state) {
  byId('live-status-dot').dataset.state = state;
}

function deviceRow(d, now) {
  const speed = panelSpeedText(d);
  return h('div', {
    className: isOffline(d, now) ? 'live-row offline' : 'live-row',
    dataset: { lat: String(d.lat), lon: String(d.lon) },
  },
  h('span', { className: 'live-row-dot' }),
  h('div', { className: 'live-row-text' },
    h('div', { className: 'live-row-name' }, labelName(d)),
    h('div', { className: 'live-row-meta' }, rowMetaText(d))),
  speed && h('span', { className: 'live-row-speed' }, speed));
}

export function liveRenderSidebar(devices, now = Date.now()) {
  const rows = sortDevices(devices, now).filter(hasPosition).map((d) => deviceRow(d, now));
  byId('live-devices-list').replaceChildren(...rows);
  setText('live-header-text', headerText(devices, now));
}

// The panel follows the pointer from a press on its header (not on its buttons),
// anchored by its left edge from then on.
function makeDraggable(panel, header) {
  header.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.target.closest('button')) return;
    e.preventDefault();
    const rect = panel.getBoundingClientRect();
    const startX = e.clientX;
    const startY = e.clientY;
    panel.style.right = 'auto';
    panel.classList.add('dragging');
    const move = (m) => {
      panel.style.left = `${Math.round(rect.left + m.clientX - startX)}px`;
      panel.style.top = `${Math.round(rect.top + m.clientY - startY)}px`;
    };
    const stop = () => {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', stop);
      panel.classList.remove('dragging');
    };
    move(e);
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', stop);
  });
}

export function resetLivePanelPlace() {
  const panel = byId('live-sidebar');
  for (const p of ['left', 'top', 'right']) panel.style[p] = '';
}
