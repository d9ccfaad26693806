// Routes: their dashed lines on the map, building a route from waypoint clicks, and the
// operations of the route list. The records stay plain (store.routes); their lines are
// kept here. The routes window (route-window.js) redraws on two bus events:
//   'routes-changed'       the route list is rebuilt
//   'route-build-changed'  the building panel is refreshed ({ reason }: 'started', 'resumed',
//                          'point-added', 'point-removed', 'finished', 'cancelled', 'deleted')
import { store, bus } from '../store.js';
import { setMode } from '../frame/modes.js';
import { openModal, closeModal } from '../frame/modals.js';
import { showToast } from '../frame/toast.js';
import { byId } from '../frame/dom.js';
import { newRouteRecord, undoAddRoutePoint } from '../core/records.js';
import { pushUndo } from '../frame/undo.js';
import { routeLen } from '../core/geo.js';
import { appendRoutePoint, removeRoutePointAt, moveRoutePoint as moveRoutePointInRecord } from './route-ops.js';
import { fitToLatLngs } from '../core/fit-view.js';
import { geodataRenderer } from '../core/canvas-renderer.js';
import { routeDrawColor } from '../core/colors.js';

const lines = new WeakMap(); // route -> polyline

const findRoute = (id) => store.routes.find((r) => r.id === id) || null;
const routesChanged = (reason) => bus.emit('routes-changed', { reason });
const buildChanged = (reason) => bus.emit('route-build-changed', { reason });

/** The route's line, or null (a route being built has none while it has no point). */
export const routeLine = (route) => lines.get(route) || null;

// ---- the line ----

// Route lines react to no click of their own: a click on one reaches the map.
function makeLine(route) {
  const line = globalThis.L.polyline(route.points, {
    renderer: geodataRenderer(), color: routeDrawColor(route), weight: 3, opacity: 0.9, dashArray: '8 4', interactive: false,
  });
  lines.set(route, line);
  if (!route._hidden && store.map) line.addTo(store.map);
  return line;
}

/**
 * Puts the line in line with the record's points: made at the first point, removed and
 * forgotten when no point remains, redrawn otherwise; a hidden route stays off the map.
 */
export function refreshRouteLine(route) {
  const line = routeLine(route);
  if (!route.points.length) {
    if (line) line.remove();
    lines.delete(route);
    return;
  }
  if (!line) makeLine(route);
  else line.setLatLngs(route.points);
}

/** Takes the route's line off the map for good (deletion, replaced data). */
export function removeRouteMapObjects(route) {
  const line = routeLine(route);
  if (line) line.remove();
  lines.delete(route);
}

/** Shows or hides the line by the record's `_hidden` and takes its colour. */
export function syncRouteMap(route) {
  const line = routeLine(route);
  if (!line || !store.map) return;
  line.setStyle({ color: routeDrawColor(route) });
  if (route._hidden) line.remove();
  else if (!store.map.hasLayer(line)) line.addTo(store.map);
}

/**
 * Creates a finished route (file loaders, restore): next id, the given colour or the
 * palette colour, the given labels or КП1, КП2, ...; its line on the map. Callers rebuild
 * the list (updateRouteList or 'routes-changed') when they are done.
 */
export function createRouteFromPoints(points, name, labels, options = {}) {
  const id = store.routeIdCounter;
  store.routeIdCounter += 1;
  const route = newRouteRecord(id, points, name, labels, options);
  makeLine(route);
  store.routes.push(route);
  return route;
}

// ---- building ----

function endBuilding() {
  store.currentRouteDraw = null;
  setMode('hand');
}

/**
 * Starts building a new route. While another route is being built (building suspended by
 * leaving the mode) it is resumed instead: there is no other way back to adding its points,
 * and a half-built route is never left behind unnoticed.
 */
export function startNewRoute() {
  const open = store.currentRouteDraw;
  if (open) {
    setMode('route');
    buildChanged('resumed');
    closeModal('modal-routes');
    showToast('⚑ Продолжение маршрута «' + open.name + '»: кликайте по точкам (КП). Двойной клик — завершить');
    return;
  }
  const id = store.routeIdCounter;
  store.routeIdCounter += 1;
  const route = newRouteRecord(id, [], null, []);
  store.routes.push(route);
  store.currentRouteDraw = route;
  setMode('route');
  buildChanged('started');
  closeModal('modal-routes');
  showToast('⚑ Кликайте по точкам (КП) для добавления в маршрут. Двойной клик — завершить');
}

export function addRoutePoint(latlng, label) {
  const r = store.currentRouteDraw;
  if (!r || !latlng) return;
  appendRoutePoint(r, latlng, label);
  refreshRouteLine(r);
  buildChanged('point-added');
  const action = undoAddRoutePoint();
  action.routeId = r.id;
  pushUndo(action);
}

export function removeRouteBuildPoint(index) {
  const r = store.currentRouteDraw;
  if (!r || !removeRoutePointAt(r, index)) return;
  refreshRouteLine(r);
  buildChanged('point-removed');
}

export function finishRouteDraw() {
  const r = store.currentRouteDraw;
  if (!r) return;
  if (r.points.length < 2) {
    showToast('⚠ Нужно минимум 2 КП');
    return;
  }
  const name = String(byId('route-build-name')?.value ?? '').trim();
  if (name !== '') r.name = name;
  endBuilding();
  buildChanged('finished');
  routesChanged('finished');
  openModal('modal-routes');
  showToast('✓ Маршрут: ' + r.name + ' · ' + routeLen(r).toFixed(1) + ' км · ' + r.points.length + ' КП');
}

export function cancelRouteDraw() {
  const r = store.currentRouteDraw;
  if (!r) return;
  removeRouteMapObjects(r);
  const i = store.routes.indexOf(r);
  if (i >= 0) store.routes.splice(i, 1);
  endBuilding();
  buildChanged('cancelled');
  routesChanged('cancelled');
  showToast('Создание маршрута отменено');
}

/** Left click on a waypoint in mode "route": its position and name go to the route. */
export function addWaypointToRoute(wp) {
  if (!store.currentRouteDraw || !wp) return false;
  const pos = wp.marker && typeof wp.marker.getLatLng === 'function' ? wp.marker.getLatLng() : wp;
  addRoutePoint({ lat: pos.lat, lng: pos.lng }, wp.name);
  return true;
}

// Undo of a control point: only while a route is built, and only on that route's own points.
export function undoRoutePoint(action) {
  const r = store.currentRouteDraw;
  if (!r || !r.points.length) return;
  if (action && action.routeId != null && action.routeId !== r.id) return;
  removeRouteBuildPoint(r.points.length - 1);
  showToast('↩ Отменено: точка маршрута');
}

/** The last point of the route being built (the map menu's item), without a toast. */
export function removeLastRouteBuildPoint() {
  const r = store.currentRouteDraw;
  if (r && r.points.length) removeRouteBuildPoint(r.points.length - 1);
}

// ---- list operations ----

export function renameRoute(routeId) {
  const r = findRoute(routeId);
  if (!r) return;
  const name = String(byId('route-name-' + routeId)?.value ?? '').trim();
  if (name !== '') r.name = name;
  routesChanged('renamed');
  showToast('Маршрут переименован: ' + r.name);
}

export function deleteRoute(id) {
  const r = findRoute(id);
  if (!r) return;
  removeRouteMapObjects(r);
  store.routes.splice(store.routes.indexOf(r), 1);
  if (store.currentRouteDraw === r) {
    endBuilding();
    buildChanged('deleted');
  }
  routesChanged('deleted');
  showToast('Маршрут удалён');
}

export function centerRoute(id) {
  const r = findRoute(id);
  if (!r || !r.points.length) return;
  fitToLatLngs(r.points);
  showToast('Переход к маршруту: ' + r.name);
}

export function toggleRouteVisible(id) {
  const r = findRoute(id);
  if (!r) return;
  r._hidden = !r._hidden;
  syncRouteMap(r);
  showToast((r._hidden ? 'Маршрут скрыт: ' : 'Маршрут показан: ') + r.name);
}

export function deleteRoutePoint(routeId, idx) {
  const r = findRoute(routeId);
  if (!r) return;
  if (r.points.length <= 2) {
    showToast('Минимум 2 точки в маршруте');
    return;
  }
  if (!removeRoutePointAt(r, idx)) return;
  refreshRouteLine(r);
  if (store.currentRouteDraw === r) buildChanged('point-removed');
  routesChanged('point-deleted');
  showToast('Точка маршрута удалена');
}

/** Drag and drop in the list: moves point `from` to index `to` of the shortened list. */
export function moveRoutePoint(routeId, from, to) {
  const r = findRoute(routeId);
  if (!r || !moveRoutePointInRecord(r, from, to)) return false;
  refreshRouteLine(r);
  if (store.currentRouteDraw === r) buildChanged('point-moved');
  routesChanged('point-moved');
  return true;
}

// Replaced data: building of a route that is gone ends.
export function endBuildingOfRemovedRoute() {
  const r = store.currentRouteDraw;
  if (r && !store.routes.includes(r)) {
    endBuilding();
    buildChanged('cancelled');
  }
}
