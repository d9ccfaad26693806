// Adding and removing waypoints, with their undo actions. The map objects are in
// waypoint-map.js, the sets in sets.js.
import { store } from '../store.js';
import { byId } from '../frame/dom.js';
import { readSetting } from '../frame/settings.js';
import { showToast } from '../frame/toast.js';
import { onMapClick } from '../frame/modes.js';
import {
  newWaypointRecord, parseDefaultRadius, detachWaypoint, reattachWaypoint,
  undoAddWaypoint, undoDeleteWaypoint, wpCounterAfterRestore,
} from '../core/records.js';
import { ensureActiveSet } from './sets.js';
import { closeWaypointProps } from './wpt-props.js';
import { pushUndo, registerUndoHandler } from '../frame/undo.js';
import {
  attachMapObjects, hideWaypoint, hideWaypoints, showWaypoint, showWaypoints, showWaypointSoon, updateWaypointCircle,
  waypointsChanged,
  initWaypointMap,
} from './waypoint-map.js';

/** The default radius setting: the field's integer value; 50 when missing, not a number or negative. */
export function getDefaultRadius() {
  const field = byId('setting-default-radius');
  return parseDefaultRadius(field ? field.value : undefined);
}

// One waypoint record with its map objects, in the active set, numbered from wpCounter;
// the caller announces the change. `set` is the active set, looked up once per batch.
function addOne(latlng, nameHint, ex, set, defaults, L) {
  const at = L.latLng(latlng); // {lat, lng}, a Leaflet LatLng or [lat, lng]
  const wp = newWaypointRecord({ lat: at.lat, lng: at.lng }, nameHint, ex, { num: store.wpCounter, ...defaults });
  attachMapObjects(wp, { show: false });
  store.waypoints.push(wp);
  if (set) {
    set.waypoints.push(wp);
    wp.setId = set.id;
  } else {
    wp.setId = null;
  }
  store.wpCounter += 1;
  pushUndo(undoAddWaypoint(wp));
  return wp;
}

const addDefaults = () => ({ color: readSetting('colorWpt'), radius: getDefaultRadius() });

/**
 * Adds a waypoint at latlng to the active set (creating "Набор 1" when there is no set)
 * and returns it. extra: desc, icon, color, radius, silent (no toast; file loaders).
 */
export function addWaypoint(latlng, nameHint, extra = {}, L = globalThis.L) {
  const ex = extra || {};
  const wp = addOne(latlng, nameHint, ex, ensureActiveSet(), addDefaults(), L);
  // Silent additions come from file loaders, thousands in one task: shown together at its end.
  if (ex.silent) showWaypointSoon(wp);
  else showWaypoint(wp);
  waypointsChanged();
  const named = nameHint != null && String(nameHint) !== '';
  if (!named && !ex.silent) showToast('Добавлена точка ' + wp.name);
  return wp;
}

/**
 * Adds many waypoints at once, as addWaypoint does each of them silently (same records,
 * numbers, set, undo actions), with one change announcement and one redraw of the map.
 * items: [{ latlng, name, extra }]. Returns the waypoints in the order given.
 */
export function addWaypointsBulk(items, L = globalThis.L) {
  if (!items.length) return [];
  const set = ensureActiveSet();
  const defaults = addDefaults();
  const added = items.map(({ latlng, name, extra }) => addOne(latlng, name, extra || {}, set, defaults, L));
  showWaypoints(added);
  waypointsChanged();
  return added;
}

/**
 * Builds the map objects of a waypoint record read from a saved state (same icon, circle,
 * handlers and lock as an added one) without touching collections, counters or undo.
 * show: false for a member of a hidden set.
 */
export function restoreWaypointMapObjects(wp, { show = true } = {}) {
  return attachMapObjects(wp, { show });
}

/**
 * The same for many records read from a saved state, with one redraw of the map:
 * entries [{ record, show }]. Touches no collection, counter or undo; returns the records.
 */
export function restoreWaypointsMapObjects(entries) {
  const shown = [];
  for (const { record, show = true } of entries) {
    attachMapObjects(record, { show: false });
    if (show) shown.push(record);
  }
  showWaypoints(shown);
  return entries.map((e) => e.record);
}

/**
 * Takes a waypoint off the map and out of store.waypoints and every set, with its popup
 * and properties window. No undo.
 */
function removeOne(wp) {
  hideWaypoint(wp);
  closeWaypointProps(wp);
  detachWaypoint(store.waypoints, store.waypointSets, wp);
}

/**
 * Deletes one waypoint so that Ctrl+Z brings it back (the waypoint menu and the Delete
 * key). A waypoint that is no longer in the list is left alone; returns whether it was deleted.
 */
export function deleteWaypoint(wp) {
  if (!store.waypoints.includes(wp)) return false;
  const hadCircle = !!wp.circle;
  removeOne(wp);
  pushUndo(undoDeleteWaypoint(wp, hadCircle));
  waypointsChanged();
  showToast('Точка удалена (Ctrl+Z — отменить)');
  return true;
}

/**
 * Removes several waypoints at once, without undo (table deletion and clearing): one pass
 * over the list and each set, however many go.
 */
export function removeWaypoints(list) {
  if (!list.length) return;
  const gone = new Set(list);
  hideWaypoints(list);
  for (const wp of list) closeWaypointProps(wp);
  const keep = (arr) => {
    let j = 0;
    for (let i = 0; i < arr.length; i++) if (!gone.has(arr[i])) arr[j++] = arr[i];
    arr.length = j;
  };
  keep(store.waypoints);
  for (const set of store.waypointSets) keep(set.waypoints);
  waypointsChanged();
}

function undoAdd({ waypoint }) {
  removeOne(waypoint);
  waypointsChanged();
  showToast('↩ Отменено: добавление точки');
}

function undoDelete({ waypoint, hadCircle }) {
  reattachWaypoint(store.waypoints, store.waypointSets, waypoint);
  store.wpCounter = wpCounterAfterRestore(store.wpCounter, waypoint.num);
  showWaypoint(waypoint);
  if (hadCircle) updateWaypointCircle(waypoint);
  waypointsChanged();
  showToast('↩ Восстановлена точка: ' + waypoint.name);
}

export function initWaypoints() {
  initWaypointMap();
  registerUndoHandler('addWaypoint', undoAdd);
  registerUndoHandler('deleteWaypoint', undoDelete);
  onMapClick('waypoint', (e) => addWaypoint(e.latlng));
}

// Fitting the view to points belongs with the waypoints; other features import it from here.
export { fitToLatLngs } from '../core/fit-view.js';
