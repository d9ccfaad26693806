// Editing modes, the object lock, and the map click / double click dispatch by mode.
// Features plug in with onMapClick(mode, fn) / onMapDblClick(mode, fn) (one handler
// per mode; a later registration replaces the earlier one) and interceptMapClick(fn)
// (fn(event) returning true takes the click before the mode does, e.g. a point pick).
import { store, bus } from '../store.js';
import { byId } from './dom.js';
import { runAction } from './actions.js';
import { showToast } from './toast.js';
import { showModeText } from './statusbar.js';

export const modeNames = Object.freeze({
  hand: 'Навигация',
  waypoint: 'Добавить точку (клик)',
  track: 'Рисовать трек (ESC — стоп)',
  route: 'Создать маршрут (клик по КП)',
  ruler: 'Линейка',
});

export const btnMap = Object.freeze({
  hand: 'btn-hand',
  waypoint: 'btn-wpt',
  track: 'btn-trk',
  route: 'btn-rte',
  ruler: 'btn-ruler',
});

// Toolbar buttons that carry a state of their own, not a mode.
const STATEFUL_BUTTONS = new Set(['btn-map-layer', 'btn-lock', 'btn-live']);

const clickHandlers = new Map();
const dblClickHandlers = new Map();
const clickInterceptors = [];

export function onMapClick(mode, fn) { clickHandlers.set(mode, fn); }
export function onMapDblClick(mode, fn) { dblClickHandlers.set(mode, fn); }
export function interceptMapClick(fn) {
  clickInterceptors.push(fn);
  return () => {
    const i = clickInterceptors.indexOf(fn);
    if (i >= 0) clickInterceptors.splice(i, 1);
  };
}

export function setMode(mode) {
  if (store.currentMode === 'ruler' && mode !== 'ruler') runAction('clearRuler');
  store.currentMode = mode;
  const text = modeNames[mode] || mode;

  const toolbar = byId('toolbar');
  for (const el of toolbar.querySelectorAll('[id^="btn-"]')) {
    if (!STATEFUL_BUTTONS.has(el.id)) el.classList.remove('active');
  }
  for (const el of toolbar.querySelectorAll('.tb-label, .tb-tag')) el.classList.remove('mode-active');
  const button = btnMap[mode] ? byId(btnMap[mode]) : null;
  button?.classList.add('active');
  if (mode !== 'hand') {
    const group = button?.closest('.tb-group');
    for (const el of group ? group.querySelectorAll('.tb-label, .tb-tag') : []) el.classList.add('mode-active');
  }

  showModeText(text);
  store.map?.getContainer().classList.toggle('map-crosshair', mode !== 'hand');
  if (mode !== 'hand') showToast('Режим: ' + text);
  bus.emit('mode-changed', mode);
}

export function toggleMode(mode) {
  if (store.currentMode === mode) {
    setMode('hand');
    showToast('Навигация');
  } else {
    setMode(mode);
  }
}

// Waypoint records own a marker; a record may also be the marker itself.
function markerOf(wp) {
  if (wp?.marker?.dragging) return wp.marker;
  return wp?.dragging ? wp : null;
}

export function toggleLock() {
  store.objectsLocked = !store.objectsLocked;
  const locked = store.objectsLocked;
  const btn = byId('btn-lock');
  btn.textContent = locked ? '🔒' : '🔓';
  btn.classList.toggle('active', locked);
  for (const wp of store.waypoints) {
    const m = markerOf(wp);
    if (m) locked ? m.dragging.disable() : m.dragging.enable();
  }
  showToast(locked ? '🔒 Объекты заблокированы' : '🔓 Объекты разблокированы');
  bus.emit('lock-changed', locked);
}

function call(fn, e, what) {
  try {
    fn(e);
  } catch (err) {
    console.error(`Map ${what} in mode ${store.currentMode} failed:`, err);
  }
}

function dispatchMapClick(e) {
  runAction('closeContextMenus');
  for (const intercept of clickInterceptors) {
    if (intercept(e) === true) return;
  }
  const fn = clickHandlers.get(store.currentMode);
  if (fn) call(fn, e, 'click');
}

function dispatchMapDblClick(e) {
  const fn = dblClickHandlers.get(store.currentMode);
  if (fn) call(fn, e, 'double click');
}

// The frame's own mode actions; the features replace them as they land.
export function initMapDispatch(map) {
  onMapClick('route', () => showToast('⚠ Кликайте по существующим точкам (КП)'));
  map.on('click', dispatchMapClick);
  map.on('dblclick', dispatchMapDblClick);
}
