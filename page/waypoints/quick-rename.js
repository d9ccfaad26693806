// The quick-rename popup that a left click on a waypoint opens: a name field (16 units at
// most, Enter applies), "Сохранить" and "Свойства".
import { store } from '../store.js';
import { byId } from '../frame/dom.js';
import { showToast } from '../frame/toast.js';
import { MAX_NAME_UNITS, editedName, findWaypointByNum } from '../core/records.js';
import {
  markerOf, refreshWaypoint, waypointsChanged, setWaypointPopup, closeWaypointPopup,
} from './waypoint-map.js';
import { setDefaultWaypointClick } from './waypoint-events.js';
import { openWaypointProps } from './wpt-props.js';

const POPUP_OFFSET_Y = -12;
const POPUP_MIN_WIDTH = 180;

function popupContent(wp) {
  const num = wp.num;
  const root = document.createElement('div');
  root.className = 'wpt-rename';
  const caption = document.createElement('div');
  caption.className = 'wpt-rename-caption';
  caption.textContent = 'Быстрое переименование';
  const field = document.createElement('input');
  field.type = 'text';
  field.id = 'wp-rename-' + num;
  field.className = 'wpt-rename-field';
  field.maxLength = MAX_NAME_UNITS;
  field.autocomplete = 'off';
  field.spellcheck = false;
  field.value = wp.name;
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      applyQuickRename(wp);
    }
  });
  const save = document.createElement('button');
  save.className = 'btn-primary';
  save.textContent = 'Сохранить';
  save.addEventListener('click', () => applyQuickRename(wp));
  const props = document.createElement('button');
  props.className = 'btn-secondary';
  props.textContent = 'Свойства';
  props.addEventListener('click', () => openWaypointProps(wp));
  const buttons = document.createElement('div');
  buttons.className = 'wpt-rename-buttons';
  buttons.append(save, props);
  root.append(caption, field, buttons);
  return { root, field };
}

/** Opens the waypoint's quick-rename popup afresh, the name selected in its field. */
export function openQuickRename(wp, L = globalThis.L) {
  const marker = markerOf(wp);
  if (!marker || !store.map) return;
  closeWaypointPopup();
  const { root, field } = popupContent(wp);
  const popup = L.popup({ offset: [0, POPUP_OFFSET_Y], closeButton: false, minWidth: POPUP_MIN_WIDTH, autoPanPadding: [20, 20] })
    .setLatLng(marker.getLatLng())
    .setContent(root);
  setWaypointPopup(wp, popup);
  popup.openOn(store.map);
  field.focus();
  field.select();
}

/**
 * Applies the popup's name to its waypoint: the record itself (the popup's own buttons), or
 * the first waypoint with this number. A waypoint no longer in the list is left alone.
 */
export function applyQuickRename(target) {
  const wp = typeof target === 'object' ? target : findWaypointByNum(store.waypoints, target);
  const field = wp ? byId('wp-rename-' + wp.num) : null;
  if (!wp || !field || !store.waypoints.includes(wp)) return;
  wp.name = editedName(field.value, wp.name);
  refreshWaypoint(wp);
  waypointsChanged();
  closeWaypointPopup();
  showToast('Название точки обновлено');
}

export function initQuickRename() {
  setDefaultWaypointClick((wp) => openQuickRename(wp));
}
