// The three right-click menus: the waypoint menu (a waypoint marker or a row of the
// waypoint table), the track point menu (a track's point marker or line) and the map menu
// (anywhere else on the map). Also the Delete key, which deletes the waypoint the
// waypoint menu was last opened for.
//
// A right click on a marker or a line is handled there first and marks itself handled;
// the map area's own right-click handling then sees the mark, clears it and opens
// nothing. The road-routing items of the map menu call the actions "routingFromHere" and
// "routingToHere" (latlng); they are shown once the road routing provides them.
import { store, bus } from '../store.js';
import { h } from '../frame/dom.js';
import { setAction, runAction, hasAction } from '../frame/actions.js';
import { showToast } from '../frame/toast.js';
import { addWaypoint, deleteWaypoint } from '../waypoints/waypoints.js';
import { onWaypointContextMenu } from '../waypoints/waypoint-events.js';
import { showWptPopup } from '../waypoints/wpt-props.js';
import { onTrackPointMenu, createTrackFromPoints, deleteTrackPointAt } from '../tracks/tracks.js';
import { removeTrack } from '../tracks/track-window.js';
import { updateTrackBuildPanel } from '../tracks/track-draw.js';
import { removeLastRouteBuildPoint } from '../routes/routes.js';
import { startRulerFrom } from './ruler.js';
import { splitTrackParts, canDeleteTrackPoint } from '../tracks/track-split.js';
import {
  clampMenuPosition, fitInside, coordsCopyText, WAYPOINT_MENU_LIMITS, TRACK_MENU_LIMITS, MAP_MENU_LIMITS,
} from './ctx-menu-place.js';

// ---- menu state ----

let ctxTarget = null; // the waypoint the waypoint menu was last opened for; kept after closing
let ctxTrackTarget = null; // { track, idx, marker } of the track point menu
let ctxLatLng = null; // the map position of the last map menu
let ctxHandledByMarker = false; // a marker or line took this right click; the map opens nothing

let menus = null; // { waypoint, track, map, undoRoute, routing: [items] }

/** The menu state, for tests and the views: targets, remembered position and open menus. */
export function ctxState() {
  return {
    ctxTarget,
    ctxTrackTarget: ctxTrackTarget ? { ...ctxTrackTarget } : null,
    ctxLatLng: ctxLatLng ? { lat: ctxLatLng.lat, lng: ctxLatLng.lng } : null,
    ctxHandledByMarker,
    open: menus ? Object.entries({ 'ctx-menu': menus.waypoint, 'ctx-menu-track': menus.track, 'ctx-menu-map': menus.map })
      .filter(([, el]) => isOpen(el)).map(([id]) => id) : [],
  };
}

// ---- building and placing ----

function item(text, onChoose, { id, danger = false } = {}) {
  const el = h('div', { id, className: 'ctx-item' + (danger ? ' ctx-danger' : ''), role: 'menuitem' }, text);
  el.addEventListener('click', onChoose);
  return el;
}

const separator = () => h('div', { className: 'ctx-sep', role: 'separator' });

function panel(id, ...children) {
  const el = h('div', { id, className: 'ctx-menu', role: 'menu' }, ...children);
  // The page's own menu only: no browser menu on top of it.
  el.addEventListener('contextmenu', (e) => e.preventDefault());
  document.body.appendChild(el);
  return el;
}

function buildMenus() {
  const waypoint = panel('ctx-menu',
    item('✏️ Свойства', () => ctxAction('props'), { id: 'ctx-wpt-props' }),
    item('✥ Двигать', () => ctxAction('move'), { id: 'ctx-wpt-move' }),
    item('🎯 Центрировать', () => ctxAction('center'), { id: 'ctx-wpt-center' }),
    item('📋 Копировать координаты', () => ctxAction('copy'), { id: 'ctx-wpt-copy' }),
    item('🧭 Вести сюда', () => ctxAction('guide'), { id: 'ctx-wpt-guide' }),
    separator(),
    item('🗑 Удалить', () => ctxAction('delete'), { id: 'ctx-wpt-delete', danger: true }));

  const track = panel('ctx-menu-track',
    item('🗑 Удалить точку', () => ctxTrackAction('delete'), { id: 'ctx-track-delete', danger: true }),
    item('✂️ Разбить трек здесь', () => ctxTrackAction('split'), { id: 'ctx-track-split' }));

  const undoRoute = item('↩ Убрать последнюю точку маршрута', () => ctxMapAction('undo-route'), { id: 'ctx-undo-route' });
  const routingSep = separator();
  const routeFrom = item('🟢 Маршрут отсюда', () => ctxMapAction('route-from'), { id: 'ctx-map-route-from' });
  const routeTo = item('🔴 Маршрут сюда', () => ctxMapAction('route-to'), { id: 'ctx-map-route-to' });
  const map = panel('ctx-menu-map',
    item('📍 Добавить точку здесь', () => ctxMapAction('add'), { id: 'ctx-map-add' }),
    item('🎯 Центрировать карту', () => ctxMapAction('center'), { id: 'ctx-map-center' }),
    item('📋 Копировать координаты', () => ctxMapAction('copy'), { id: 'ctx-map-copy' }),
    item('📐 Измерить расстояние отсюда', () => ctxMapAction('ruler'), { id: 'ctx-map-ruler' }),
    undoRoute, routingSep, routeFrom, routeTo);

  return { waypoint, track, map, undoRoute, routing: [routingSep, routeFrom, routeTo] };
}

const isOpen = (el) => !!el && el.classList.contains('open');

function openAt(el, x, y, limits) {
  const pos = limits
    ? clampMenuPosition(x, y, { width: window.innerWidth, height: window.innerHeight }, limits)
    : { left: x, top: y };
  el.style.left = pos.left + 'px';
  el.style.top = pos.top + 'px';
  el.classList.add('open');
  // A menu taller or wider than its limit allows for (or a table row's menu, which has
  // none) still never runs past the window's edges.
  const fit = fitInside(pos, el.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight });
  if (fit.left !== pos.left) el.style.left = fit.left + 'px';
  if (fit.top !== pos.top) el.style.top = fit.top + 'px';
}

const domEvent = (e) => (e && e.originalEvent) || e;

/** Hides all three menus. */
export function closeCtxMenu() {
  if (!menus) return;
  for (const el of [menus.waypoint, menus.track, menus.map]) el.classList.remove('open');
}

// ---- opening ----

/** Opens the waypoint menu for a waypoint from its marker, at the pointer. */
export function showCtxMenu(e, wp) {
  if (!menus || !wp) return;
  const ev = domEvent(e);
  closeCtxMenu();
  ctxHandledByMarker = true;
  ctxTarget = wp;
  openAt(menus.waypoint, ev.clientX, ev.clientY, WAYPOINT_MENU_LIMITS);
  ev.preventDefault?.();
}

/** Opens the waypoint menu for the waypoint at row idx of the table; other menus stay. */
export function showCtxMenuTable(e, idx) {
  if (!menus) return;
  const ev = domEvent(e);
  ev.preventDefault?.();
  const wp = store.waypoints[idx];
  if (!wp) return;
  ctxTarget = wp;
  openAt(menus.waypoint, ev.clientX, ev.clientY, null);
}

/** Opens the track point menu for point idx of a track (marker: its point marker or null). */
export function showTrackPointCtxMenu(e, track, idx, marker) {
  if (!menus || !track) return;
  const ev = domEvent(e);
  closeCtxMenu();
  ctxHandledByMarker = true;
  ctxTrackTarget = { track, idx, marker: marker || null };
  openAt(menus.track, ev.clientX, ev.clientY, TRACK_MENU_LIMITS);
  ev.preventDefault?.();
}

const routeBeingBuiltHasPoints = () =>
  store.currentMode === 'route' && !!store.currentRouteDraw && store.currentRouteDraw.points.length > 0;

// The map area's own right click, after any marker or line handling of the same click.
function onMapContextMenu(ev) {
  ev.preventDefault();
  if (ctxHandledByMarker) {
    ctxHandledByMarker = false;
    return;
  }
  if (isOpen(menus.waypoint)) return;
  ctxTarget = null;
  ctxLatLng = store.map.mouseEventToLatLng(ev);
  closeCtxMenu();
  menus.undoRoute.hidden = !routeBeingBuiltHasPoints();
  const routing = hasAction('routingFromHere') && hasAction('routingToHere');
  for (const el of menus.routing) el.hidden = !routing;
  openAt(menus.map, ev.clientX, ev.clientY, MAP_MENU_LIMITS);
}

// ---- actions ----

/** Writes a text to the clipboard; a refusal (no permission, no clipboard) is ignored. */
function copyText(text) {
  try {
    const pending = navigator.clipboard?.writeText(text);
    if (pending && typeof pending.catch === 'function') pending.catch(() => {});
  } catch {
    // ignored: the toast still shows the text
  }
  showToast('Скопировано: ' + text);
}

const panTo = (p) => store.map?.panTo([p.lat, p.lng]);

/** Deletes the waypoint menu's target so that Ctrl+Z brings it back; gone already: nothing. */
function deleteTarget(wp) {
  if (wp) deleteWaypoint(wp);
}

/** Carries out an item of the waypoint menu on its target. */
export function ctxAction(action) {
  const wp = ctxTarget;
  closeCtxMenu();
  if (!wp) return;
  switch (action) {
    case 'props':
      showWptPopup(wp);
      break;
    case 'move':
      if (store.objectsLocked) {
        showToast('🔒 Объекты заблокированы');
        break;
      }
      if (wp.marker) {
        wp.marker.options.draggable = true;
        wp.marker.dragging?.enable();
      }
      panTo(wp);
      showToast('Перетащите точку в нужное место');
      break;
    case 'center':
      panTo(wp);
      break;
    case 'copy':
      copyText(coordsCopyText(wp.lat, wp.lng));
      break;
    case 'guide':
      runAction('guideTo', wp);
      break;
    case 'delete':
      deleteTarget(wp);
      break;
    default:
      break;
  }
}

function deleteTrackPoint({ track, idx }) {
  if (!canDeleteTrackPoint(track)) {
    showToast('В треке должно быть минимум 2 точки');
    return;
  }
  if (!deleteTrackPointAt(track, idx)) return;
  if (store.currentTrackDraw === track) updateTrackBuildPanel(track);
  bus.emit('tracks-changed', { track, reason: 'point-deleted' });
  showToast('Точка трека удалена');
}

function splitTrack({ track, idx }) {
  const parts = splitTrackParts(track, idx);
  if (!parts) {
    showToast('Выберите среднюю точку — не первую и не последнюю');
    return;
  }
  // Ends the track's drawing first (as a deletion does), then takes it away.
  removeTrack(track);
  for (const part of [parts.first, parts.second]) {
    const t = createTrackFromPoints(part.points, part.name, part.options);
    t.pointsData = part.pointsData;
  }
  bus.emit('tracks-changed', { reason: 'split' });
  showToast('Трек разбит на "' + parts.first.name + '" и "' + parts.second.name + '"');
}

/** Carries out an item of the track point menu on its target. */
export function ctxTrackAction(action) {
  const target = ctxTrackTarget;
  closeCtxMenu();
  if (!target) return;
  const { track, idx } = target;
  // The track may have gone or changed since the menu opened.
  if (!store.tracks.includes(track) || !Number.isInteger(idx) || idx < 0 || idx >= track.points.length) return;
  if (action === 'delete') deleteTrackPoint(target);
  else if (action === 'split') splitTrack(target);
}

/** Carries out an item of the map menu at its remembered position. */
export function ctxMapAction(action) {
  closeCtxMenu();
  const at = ctxLatLng;
  if (!at) return;
  const latlng = { lat: at.lat, lng: at.lng };
  switch (action) {
    case 'add':
      addWaypoint(latlng);
      break;
    case 'center':
      panTo(latlng);
      break;
    case 'copy':
      copyText(coordsCopyText(latlng.lat, latlng.lng));
      break;
    case 'ruler':
      startRulerFrom(latlng);
      break;
    case 'undo-route':
      removeLastRouteBuildPoint();
      break;
    case 'route-from':
      runAction('routingFromHere', latlng);
      break;
    case 'route-to':
      runAction('routingToHere', latlng);
      break;
    default:
      break;
  }
}

// ---- start-up ----

/**
 * Builds the menus and binds: right clicks on waypoints (marker and table row) and track
 * points, the map area's own right click, the document-wide left click that closes the
 * menus, every map click closing them (frame action), and the Delete key.
 */
export function initContextMenus(map = store.map) {
  if (menus) return;
  menus = buildMenus();

  onWaypointContextMenu(({ waypoint, event, source, index }) => {
    if (source === 'table') showCtxMenuTable(event, index);
    else showCtxMenu(event, waypoint);
  });
  onTrackPointMenu((e, track, idx, marker) => showTrackPointCtxMenu(e, track, idx, marker));

  map.getContainer().addEventListener('contextmenu', onMapContextMenu);
  // A new press starts a new click: a mark that no map handling saw cannot outlive it.
  document.addEventListener('mousedown', () => { ctxHandledByMarker = false; }, true);

  document.addEventListener('click', (e) => {
    if (e.button !== 0) return;
    if (menus.waypoint.contains(e.target) || menus.map.contains(e.target)) return;
    closeCtxMenu();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') closeCtxMenu();
  });

  setAction('closeContextMenus', closeCtxMenu);
  // The Delete key is the menu's own delete item: the menus close before the target goes.
  setAction('deleteMenuTarget', () => ctxAction('delete'));
}
