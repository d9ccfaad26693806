// The waypoint table of the waypoint window: the members of the active set (or every
// waypoint while no set is active) that pass the search, in list order. Rows carry the
// waypoint's index in store.waypoints at the time the table was built.
//
// A set may hold thousands of waypoints, so only the rows in and near the visible part of
// the table are elements; two spacer rows stand for the rest, and scrolling brings in the
// rows that come into view. Which rows are ticked is kept here (by index), not in the
// elements, so ticks survive scrolling.
import { store, bus } from '../store.js';
import { byId } from '../frame/dom.js';
import { isModalOpen, onModalOpen } from '../frame/modals.js';
import { formatDm } from '../core/coords.js';
import { syncBadgeHtml, sourceTagHtml } from '../core/badges.js';
import { getActiveSet, updateSetSelector } from './sets.js';
import { dispatchWaypointContextMenu } from './waypoint-events.js';
import { waypointDrawColor } from '../core/colors.js';

const WINDOW_ID = 'modal-wpts';
const SOURCE_TAG_STYLE = 'font-size:9px;color:#5a7aaa;margin-left:3px';
const OVERSCAN_ROWS = 30; // rows made beyond the visible ones on either side
const ASSUMED_ROW_PX = 24; // until a row has been measured

const contains = (text, filter) => String(text ?? '').toLowerCase().includes(filter);

/** The rows to show: [waypoint, index in store.waypoints] passing the filter text. */
function tableRows(filterText) {
  const filter = String(filterText ?? '').trim().toLowerCase();
  const set = getActiveSet();
  const list = set ? set.waypoints : store.waypoints;
  const indexOf = new Map(store.waypoints.map((wp, i) => [wp, i]));
  const rows = [];
  for (const wp of list) {
    if (filter && !contains(wp.name, filter) && !contains(wp.desc, filter)) continue;
    const i = indexOf.get(wp);
    if (i !== undefined) rows.push([wp, i]);
  }
  return rows;
}

let rowTemplate = null;
function template() {
  if (rowTemplate) return rowTemplate;
  const t = document.createElement('template');
  t.innerHTML = '<tr class="wpt-row"><td class="wpt-cb-cell"><input type="checkbox" class="wpt-cb"></td>'
    + '<td class="wpt-dot-cell"><span class="wpt-dot"></span></td><td class="wpt-num"></td>'
    + '<td class="wpt-name-cell"><span class="wpt-name"></span></td><td class="wpt-coords"></td>'
    + '<td class="wpt-radius"></td></tr>';
  rowTemplate = t.content.firstChild;
  return rowTemplate;
}

function makeRow(wp, index, position, checked) {
  const tr = template().cloneNode(true);
  const [cbCell, dotCell, numCell, nameCell, coordsCell, radiusCell] = tr.children;
  tr.dataset.idx = String(index);
  if (position % 2 === 1) tr.classList.add('even'); // the 2nd, 4th … row of the table
  const cb = cbCell.firstChild;
  cb.value = String(index);
  cb.dataset.idx = String(index);
  cb.checked = checked;
  dotCell.firstChild.style.backgroundColor = waypointDrawColor(wp);
  numCell.textContent = String(wp.num);
  nameCell.firstChild.textContent = wp.name == null ? '' : String(wp.name);
  // Badge and tag are generated markup whose texts are escaped by badges.js.
  const extra = syncBadgeHtml(wp) + sourceTagHtml(wp, SOURCE_TAG_STYLE);
  if (extra) nameCell.insertAdjacentHTML('beforeend', extra);
  coordsCell.textContent = formatDm(wp.lat, 'N', 'S') + ' ' + formatDm(wp.lng, 'E', 'W');
  radiusCell.textContent = wp.radius + 'м';
  return tr;
}

function spacer(className) {
  const tr = document.createElement('tr');
  tr.className = className;
  tr.setAttribute('aria-hidden', 'true');
  tr.appendChild(document.createElement('td')).colSpan = 6;
  return tr;
}

// The table's rows as last built, the ticked indexes, and the slice now made.
let rows = [];
let ticked = new Set();
let slice = { first: 0, last: 0 };
let rowPx = ASSUMED_ROW_PX;

function visibleRange() {
  const wrap = document.querySelector('#modal-wpts .wpt-table-wrap');
  const head = wrap?.querySelector('thead');
  const top = wrap ? Math.max(0, wrap.scrollTop - (head ? head.offsetHeight : 0)) : 0;
  const height = wrap ? wrap.clientHeight : 0;
  const first = Math.max(0, Math.floor(top / rowPx) - OVERSCAN_ROWS);
  const last = Math.min(rows.length, Math.ceil((top + height) / rowPx) + OVERSCAN_ROWS);
  return { first, last: Math.max(last, Math.min(rows.length, first + 2 * OVERSCAN_ROWS)) };
}

function renderSlice(force = false) {
  const tbody = byId('wpt-tbody');
  if (!tbody) return;
  const range = visibleRange();
  if (!force && range.first === slice.first && range.last === slice.last) return;
  slice = range;
  const fragment = document.createDocumentFragment();
  const above = spacer('wpt-spacer');
  const below = spacer('wpt-spacer');
  fragment.appendChild(above);
  for (let p = range.first; p < range.last; p++) {
    const [wp, i] = rows[p];
    fragment.appendChild(makeRow(wp, i, p, ticked.has(i)));
  }
  fragment.appendChild(below);
  tbody.replaceChildren(fragment);
  const sample = tbody.querySelector('tr.wpt-row');
  if (sample && sample.offsetHeight > 0) rowPx = sample.offsetHeight;
  above.style.height = range.first * rowPx + 'px';
  below.style.height = (rows.length - range.last) * rowPx + 'px';
  above.hidden = range.first === 0;
  below.hidden = range.last === rows.length;
}

let stale = true;

/** Rebuilds the set selector and the table; every row box and "Все" start unticked. */
export function updateWptTable() {
  stale = false;
  updateSetSelector();
  rows = tableRows(byId('wpt-search')?.value);
  ticked = new Set();
  renderSlice(true);
  const all = byId('wpt-select-all');
  if (all) all.checked = false;
}

// Changes are announced by events; the table follows once per burst of changes (a file
// loader adds thousands), and only while the window is open: opening rebuilds anyway.
function scheduleRebuild() {
  if (stale) return;
  stale = true;
  if (isModalOpen(WINDOW_ID)) queueMicrotask(() => { if (stale) updateWptTable(); });
}

/** Ticks or unticks every row of the table (the rows passing the search). */
export function tickAllRows(checked) {
  ticked = checked ? new Set(rows.map(([, i]) => i)) : new Set();
  for (const cb of document.querySelectorAll('#wpt-tbody .wpt-cb')) cb.checked = checked;
}

/** How many row boxes are ticked. */
export const tickedCount = () => ticked.size;

/** The waypoints of the ticked rows, in table order. */
export function tickedWaypoints() {
  return rows.filter(([, i]) => ticked.has(i)).map(([wp]) => wp);
}

function rowWaypoint(e) {
  const tr = e.target.closest('tr[data-idx]');
  if (!tr) return null;
  const index = Number(tr.dataset.idx);
  const waypoint = store.waypoints[index];
  return waypoint ? { waypoint, index } : null;
}

export function initWptTable() {
  const tbody = byId('wpt-tbody');
  tbody.addEventListener('change', (e) => {
    const cb = e.target.closest('.wpt-cb');
    if (!cb) return;
    const i = Number(cb.dataset.idx);
    if (cb.checked) ticked.add(i);
    else ticked.delete(i);
  });
  tbody.addEventListener('click', (e) => {
    if (e.target.closest('.wpt-cb-cell')) return;
    const hit = rowWaypoint(e);
    if (hit && store.map) store.map.panTo([hit.waypoint.lat, hit.waypoint.lng]);
  });
  tbody.addEventListener('contextmenu', (e) => {
    const hit = rowWaypoint(e);
    if (!hit) return;
    e.preventDefault();
    dispatchWaypointContextMenu({ ...hit, event: e, source: 'table' });
  });
  tbody.closest('.wpt-table-wrap')?.addEventListener('scroll', () => renderSlice(), { passive: true });
  for (const name of ['waypoints-changed', 'sets-changed', 'state-applied']) bus.on(name, scheduleRebuild);
  onModalOpen(WINDOW_ID, updateWptTable);
}
