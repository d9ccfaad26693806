// The routes window: the building panel with its list, the route list with each route's
// control points (legs, bearings, drag and drop), and the file buttons.
import { store, bus } from '../store.js';
import { onModalOpen } from '../frame/modals.js';
import { h, byId } from '../frame/dom.js';
import { button, fileFooter } from '../frame/window-buttons.js';
import { syncBadgeHtml, sourceTagHtml } from '../core/badges.js';
import { routeLabel } from '../core/records.js';
import { routeLen } from '../core/geo.js';
import { formatRoutePosition, routeLegText, buildRowPosition } from './route-ops.js';
import { formatCount } from '../core/text.js';
import {
  startNewRoute, finishRouteDraw, cancelRouteDraw, removeRouteBuildPoint, renameRoute, deleteRoute,
  centerRoute, toggleRouteVisible, deleteRoutePoint, moveRoutePoint, endBuildingOfRemovedRoute,
} from './routes.js';
import { routeDrawColor } from '../core/colors.js';

const DROP_MARK = '2px solid #4a8adf';

function buildWindow(body) {
  const name = h('input', { type: 'text', id: 'route-build-name', placeholder: 'Название маршрута...' });
  const panel = h('div', { id: 'route-build-panel', className: 'rte-build-panel', hidden: true },
    h('div', { className: 'rte-build-caption' }, '⚑ Создание маршрута'),
    name,
    h('div', { className: 'trk-hint' }, 'Кликайте по точкам (КП) для добавления · двойной клик — завершить'),
    h('div', { className: 'trk-build-stats' },
      'КП: ', h('span', { id: 'route-build-count' }, '0'), ' · Длина: ', h('span', { id: 'route-build-dist' }, '0 км')),
    h('div', { id: 'route-build-kp-list', className: 'rte-build-list' }),
    h('div', { className: 'trk-btn-row' },
      button('route-build-cancel', 'btn-danger', '✕ Отмена', cancelRouteDraw),
      button('route-build-finish', 'btn-primary', '✓ Сохранить', finishRouteDraw)));
  body.replaceChildren(
    panel,
    h('div', { id: 'route-list', className: 'rte-list' }),
    h('div', { className: 'trk-btn-row trk-main-buttons' },
      button('route-new-btn', 'btn-primary', '+ Новый маршрут', startNewRoute)),
    fileFooter(
      [{ id: 'route-save-rte', text: '💾 .rte', action: 'saveRoutesRTE' },
        { id: 'route-save-gpx', text: '💾 .gpx', action: 'saveRoutesGPX' }],
      [{ id: 'route-load-rte', text: '📥 .rte', action: 'loadRTE' },
        { id: 'route-load-gpx', text: '📥 .gpx', action: 'loadGPXRoutes' }]));
}

// ---- building panel ----

/** Rebuilds the building list: position, label, coordinates and a "✕" per point. */
export function updateRouteBuildList() {
  const list = byId('route-build-kp-list');
  if (!list) return;
  const r = store.currentRouteDraw;
  const frag = document.createDocumentFragment();
  (r ? r.points : []).forEach((p, i) => {
    const del = h('button', { className: 'rte-del', title: 'Удалить' }, '✕');
    del.addEventListener('click', () => removeRouteBuildPoint(i));
    frag.appendChild(h('div', { className: 'rte-build-row' },
      h('span', { className: 'rte-build-text' }, (i + 1) + '. ', h('b', {}, routeLabel(r, i)), ' ',
        h('span', { className: 'rte-pos-muted' }, buildRowPosition(p))),
      del));
  });
  list.replaceChildren(frag);
}

function onBuildChanged({ reason } = {}) {
  const panel = byId('route-build-panel');
  if (!panel) return;
  const r = store.currentRouteDraw;
  panel.hidden = !r;
  if (!r) return;
  if (reason === 'started') {
    byId('route-build-name').value = r.name;
    byId('route-build-count').textContent = '0';
    byId('route-build-dist').textContent = '0 км';
  } else {
    byId('route-build-count').textContent = String(r.points.length);
    byId('route-build-dist').textContent = routeLen(r).toFixed(1) + ' км';
  }
  updateRouteBuildList();
}

// ---- route list ----

let kpDrag = null; // { routeId, idx } of the row being dragged

const rowOf = (e) => e.target.closest?.('.rte-kp-row') || null;

export function onRouteKpDragStart(e) {
  const row = e.currentTarget;
  kpDrag = { routeId: Number(row.dataset.routeId), idx: Number(row.dataset.idx) };
  if (e.dataTransfer) {
    e.dataTransfer.effectAllowed = 'move';
    e.dataTransfer.setData('text/plain', row.dataset.idx);
  }
  row.style.opacity = '0.4';
  setTimeout(() => { row.style.opacity = ''; }, 300);
}

// A drop is offered only on rows of the dragged point's own route; a point dropped on a
// row of another route is ignored.
const sameRoute = (row) => kpDrag && row && Number(row.dataset.routeId) === kpDrag.routeId;

export function onRouteKpDragOver(e) {
  const row = rowOf(e);
  if (!sameRoute(row)) return;
  e.preventDefault();
  if (e.dataTransfer) e.dataTransfer.dropEffect = 'move';
  row.style.borderTop = DROP_MARK;
}

export function onRouteKpDrop(e) {
  const row = rowOf(e);
  if (!row) return;
  e.preventDefault();
  row.style.borderTop = '';
  if (!kpDrag) return;
  const target = row.dataset.idx === undefined || row.dataset.idx === '' ? NaN : Number(row.dataset.idx);
  if (!sameRoute(row) || !Number.isInteger(target) || target === kpDrag.idx) return;
  const { routeId, idx } = kpDrag;
  kpDrag = null;
  moveRoutePoint(routeId, idx, target);
}

function kpRow(r, i) {
  const label = h('span', { className: 'rte-kp-chip' }, routeLabel(r, i));
  const colour = routeDrawColor(r);
  // A faint tint of a hex colour; other colour forms take no alpha suffix.
  if (/^#[0-9a-f]{6}$/i.test(colour)) label.style.background = colour + '22';
  label.style.color = colour;
  const del = h('button', { className: 'rte-del', title: 'Удалить' }, '✕');
  del.addEventListener('click', (e) => {
    e.stopPropagation();
    deleteRoutePoint(r.id, i);
  });
  const p = r.points[i];
  const row = h('div', { className: 'rte-kp-row', draggable: 'true', dataset: { routeId: String(r.id), idx: String(i) } },
    h('span', { className: 'rte-grip' }, '☰'), label,
    h('span', { className: 'rte-kp-pos' }, formatRoutePosition(p.lat, p.lng)),
    h('span', { className: 'rte-kp-leg' }, routeLegText(r, i)),
    del);
  row.addEventListener('dragstart', onRouteKpDragStart);
  row.addEventListener('dragover', onRouteKpDragOver);
  row.addEventListener('drop', onRouteKpDrop);
  row.addEventListener('dragend', () => { kpDrag = null; });
  return row;
}

/** Opens or closes the control point list after a route's header. */
export function toggleRouteEl(headerEl) {
  const list = headerEl && headerEl.nextElementSibling;
  if (!list) return;
  list.hidden = !list.hidden;
  const arrow = headerEl.querySelector('.rte-arrow');
  if (arrow) arrow.textContent = list.hidden ? '▸' : '▾';
}

function routeBlock(r) {
  const name = h('input', { type: 'text', id: 'route-name-' + r.id, className: 'rte-name-field', title: r.name });
  name.value = r.name;
  name.addEventListener('change', () => renameRoute(r.id));
  const dot = h('span', { className: 'rte-dot' });
  dot.style.backgroundColor = routeDrawColor(r);
  const summary = h('span', { className: 'rte-summary' }, formatCount(r.points.length) + ' КП · ' + routeLen(r).toFixed(1) + ' км');
  const source = sourceTagHtml(r, 'font-size:10px;color:#7a9aba');
  if (source) {
    summary.append(' · ');
    summary.insertAdjacentHTML('beforeend', source);
  }
  summary.append(' ', h('span', { className: 'rte-arrow' }, '▸'));
  const act = (text, title, fn, cls = 'rte-act') => {
    const b = h('button', { className: cls, title }, text);
    b.addEventListener('click', () => fn(r.id));
    return b;
  };
  const header = h('div', { className: 'rte-header', dataset: { routeId: String(r.id) } }, dot, name);
  header.insertAdjacentHTML('beforeend', syncBadgeHtml(r));
  header.append(summary,
    act('👁', 'Скрыть/показать', toggleRouteVisible),
    act('🎯', 'Центрировать', centerRoute),
    act('✕', 'Удалить', deleteRoute, 'rte-act rte-del'));
  // Clicks on the name field and the buttons do not open or close the list.
  for (const el of header.querySelectorAll('input, button')) el.addEventListener('click', (e) => e.stopPropagation());
  header.addEventListener('click', () => toggleRouteEl(header));
  const list = h('div', { className: 'rte-kp-list', hidden: true });
  for (let i = 0; i < r.points.length; i++) list.appendChild(kpRow(r, i));
  return h('div', { className: 'rte-block' }, header, list);
}

/** Rebuilds the route list in the order of the routes; every control point list closed. */
export function updateRouteList() {
  const list = byId('route-list');
  if (!list) return;
  kpDrag = null;
  if (!store.routes.length) {
    list.replaceChildren(h('div', { className: 'trk-empty' }, 'Маршрутов нет. Нажмите «+ Новый маршрут»'));
    return;
  }
  const frag = document.createDocumentFragment();
  for (const r of store.routes) frag.appendChild(routeBlock(r));
  list.replaceChildren(frag);
}

function onStateApplied() {
  endBuildingOfRemovedRoute();
  onBuildChanged({});
  updateRouteList();
}

export function initRouteWindow() {
  const body = byId('modal-routes-body');
  if (!body) return;
  buildWindow(body);
  updateRouteList();
  bus.on('routes-changed', updateRouteList);
  bus.on('route-build-changed', onBuildChanged);
  bus.on('state-applied', onStateApplied);
  onModalOpen('modal-routes', () => {
    // Opening shows the routes as they are now, the one being built included.
    if (!byId('route-list')?.querySelector('.rte-kp-list:not([hidden])')) updateRouteList();
  });
}
