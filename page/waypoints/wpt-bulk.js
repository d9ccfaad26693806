// Operations on the ticked rows of the waypoint table, and clearing the list.
import { store } from '../store.js';
import { byId } from '../frame/dom.js';
import { showToast } from '../frame/toast.js';
import { qvlConfirmDanger } from '../frame/dialogs.js';
import { radiusFromField, wpCounterAfterClear } from '../core/records.js';
import { getActiveSet } from './sets.js';
import { removeWaypoints } from './waypoints.js';
import { refreshWaypoint, waypointsChanged } from './waypoint-map.js';
import { tickAllRows, tickedCount, tickedWaypoints, updateWptTable } from './wpt-table.js';

/** Every row box shown takes the state of the "Все" box. */
export function selectAllWaypoints() {
  tickAllRows(!!byId('wpt-select-all')?.checked);
}

/** Deletes the ticked waypoints at once; no confirmation and no undo. */
export function deleteSelectedWaypoints() {
  const count = tickedCount();
  if (count === 0) {
    showToast('Нет выделенных точек');
    return;
  }
  removeWaypoints(tickedWaypoints());
  updateWptTable();
  showToast('Удалено ' + count + ' точек');
}

/** Deletes the active set's members (every waypoint without a set) after confirmation. */
export async function clearAllWaypoints() {
  const set = getActiveSet();
  const list = [...(set ? set.waypoints : store.waypoints)];
  if (list.length === 0) {
    showToast('Точек нет');
    return;
  }
  const where = set ? ' из набора "' + set.name + '"' : '';
  if (!(await qvlConfirmDanger('Удалить ' + list.length + ' точек' + where + '?'))) return;
  removeWaypoints(list.filter((wp) => store.waypoints.includes(wp)));
  if (set) set.waypoints.length = 0;
  store.wpCounter = wpCounterAfterClear(store.wpCounter, store.waypoints.length);
  updateWptTable();
  showToast('Точки удалены');
}

export function toggleBulkEditPanel() {
  const panel = byId('bulk-edit-panel');
  if (panel) panel.hidden = !panel.hidden;
}

/** Applies the bulk panel's radius, colour and icon to the ticked waypoints. */
export function applyBulkEdit() {
  const list = tickedWaypoints();
  if (tickedCount() === 0) {
    showToast('Нет выделенных точек');
    return;
  }
  const radiusText = byId('bulk-radius').value;
  const colour = byId('bulk-color-apply').checked ? byId('bulk-color').value : null;
  const icon = byId('bulk-icon').value;
  for (const wp of list) {
    if (radiusText.trim() !== '') wp.radius = radiusFromField(radiusText);
    if (colour) wp.color = colour;
    if (icon) wp.icon = icon;
    refreshWaypoint(wp);
  }
  waypointsChanged();
  updateWptTable();
  byId('bulk-edit-panel').hidden = true;
  showToast('Изменено ' + list.length + ' точек');
}
