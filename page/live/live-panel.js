// The "Участники" panel: status dot, header count, the device rows, dragging by the
// header and its way back to the default place. Server texts go in as text nodes.
import { byId, h, setText } from '../frame/dom.js';
import {
  headerText, isOffline, labelName, rowMetaText, panelSpeedText, deviceIdentity, moreText, LIVE_SHOWN_MAX,
} from './live-core.js';
import { whenIdle } from './live-later.js';

const PANEL_TITLE = 'Участники';

// Built once at start-up; hidden until monitoring is switched on.
export function buildLivePanel({ onClose, onShowAll, onZoomTo }) {
  const panel = h('div', { id: 'live-sidebar', 'aria-hidden': 'true' },
    h('div', { className: 'live-header', id: 'live-header' },
      h('span', { id: 'live-status-dot', className: 'live-dot' }),
      h('span', { id: 'live-header-text' }, PANEL_TITLE),
      h('button', { type: 'button', className: 'live-header-btn', id: 'live-show-all', title: 'Показать всех' }, '🎯'),
      h('button', { type: 'button', className: 'live-header-btn', id: 'live-close', title: 'Закрыть' }, '✕')),
    h('div', { id: 'live-status-line', hidden: true }),
    h('div', { id: 'live-devices-list' }),
    h('div', { id: 'live-more', hidden: true, title: `Показаны первые ${LIVE_SHOWN_MAX} участников` }));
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

// Why the last answer was not taken, or '' to hide the line.
export function setLiveStatus(text) {
  const line = byId('live-status-line');
  if (line.textContent !== text) line.textContent = text;
  line.hidden = !text;
}

// Rows are kept by device and changed in place, and put in order only when the order
// changed: with hundreds of devices a rebuilt list costs more than the rest of an answer.
const rowsByKey = new Map();

// Texts are changed through their text nodes: no node is made per answer. A row is a copy
// of one made once: 500 new rows made element by element cost the first answer milliseconds.
let rowPattern = null;

function newRow(near) {
  rowPattern ||= h('div', { className: 'live-row' }, h('span', { className: 'live-row-dot' }),
    h('div', { className: 'live-row-text' }, h('div', { className: 'live-row-name' }, ''), h('div', { className: 'live-row-meta' }, '')),
    h('span', { className: 'live-row-speed' }, ''));
  const el = rowPattern.cloneNode(true);
  if (near) el.classList.add('live-row-near');
  // Walked by siblings: `children` makes a collection per element.
  const textEl = el.firstChild.nextSibling;
  const speedEl = el.lastChild;
  const nameEl = textEl.firstChild;
  const metaEl = textEl.lastChild;
  return { el, name: nameEl.firstChild, meta: metaEl.firstChild, speed: speedEl.firstChild, speedEl, texts: [] };
}

// Only what changed is written.
function fillRow(row, d, now) {
  const texts = [labelName(d), rowMetaText(d), panelSpeedText(d, now) ?? '', isOffline(d, now), String(d.lat), String(d.lon)];
  const old = row.texts;
  const [name, meta, speed, offline, lat, lon] = texts;
  if (name !== old[0]) row.name.data = name;
  if (meta !== old[1]) row.meta.data = meta;
  if (speed !== old[2]) {
    row.speed.data = speed;
    row.speedEl.hidden = speed === '';
  }
  if (offline !== old[3]) row.el.classList.toggle('offline', offline);
  // setAttribute: cheaper than through `dataset`.
  if (lat !== old[4]) row.el.setAttribute('data-lat', lat);
  if (lon !== old[5]) row.el.setAttribute('data-lon', lon);
  row.texts = texts;
}

// Rows kept by device are put in place; rows added after the present ones are appended,
// so that the rows already shown keep their layout.
function placeRows(list, els) {
  const children = list.children;
  let same = 0;
  while (same < children.length && same < els.length && children[same] === els[same]) same += 1;
  if (same < children.length) list.replaceChildren(...els);
  else if (same < els.length) list.append(...els.slice(same));
}

// The rows of `devices` in this order, made or kept by device (a second record of one
// identity gets a row of its own).
function writeRows(list, devices, now, near = false) {
  const seen = new Map();
  const rows = [];
  for (const d of devices) {
    const id = deviceIdentity(d);
    const n = seen.get(id) || 0;
    seen.set(id, n + 1);
    const key = `${id}\u0000${n}`;
    let row = rowsByKey.get(key);
    if (!row) rowsByKey.set(key, row = newRow(near));
    row.used = true;
    fillRow(row, d, now);
    rows.push(row.el);
  }
  for (const [key, row] of rowsByKey) {
    if (!row.used) rowsByKey.delete(key);
    row.used = false;
  }
  placeRows(list, rows);
}

// At least as many rows as the list shows (at most 70 % of the window's height, see
// live.css; a row is 28 px or more, 38 with its time): an empty list filled with hundreds gets these at
// once, the rest when the page is next idle, so that the frame showing the first answer
// lays out and paints no row out of sight. The screen's height bounds the window's and is
// read without a layout. These first rows are always laid out (`live-row-near`): rows that
// may skip their layout cost that frame a second layout once the engine found them in sight.
const LIST_HEIGHT_SHARE = 0.7;
const ROW_MIN_PX = 27;
const firstScreenRows = () => Math.ceil((LIST_HEIGHT_SHARE * (globalThis.screen?.height || 1080)) / ROW_MIN_PX);
let cancelLaterRows = null;

// The rows of `shown` (devices with a position, in the panel's order), the count of the
// `hidden` ones under them, and the header counting `all` the devices of the answer.
export function liveRenderSidebar({ all, shown, hidden }, now = Date.now()) {
  cancelLaterRows?.();
  cancelLaterRows = null;
  const list = byId('live-devices-list');
  const firstRows = firstScreenRows();
  if (list.firstChild === null && shown.length > firstRows) {
    writeRows(list, shown.slice(0, firstRows), now, true);
    cancelLaterRows = whenIdle(() => {
      cancelLaterRows = null;
      writeRows(list, shown, now);
    });
  } else {
    writeRows(list, shown, now);
  }
  setText('live-header-text', headerText(all, now));
  const more = byId('live-more');
  more.textContent = moreText(hidden);
  more.hidden = hidden === 0;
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
