// The properties window of one waypoint (modal-wpt-props): name, description, one of forty
// icons, colour, approach radius and coordinates typed as text.
import { store } from '../store.js';
import { byId, h } from '../frame/dom.js';
import { openModal, closeModal } from '../frame/modals.js';
import { showToast } from '../frame/toast.js';
import { MAX_NAME_UNITS, editedName, findWaypointByNum, radiusFromField } from '../core/records.js';
import { DEFAULT_ICON, PROPERTY_ICON_GROUPS } from '../core/symbols.js';
import { formatDm, parseCoordinateInput } from '../core/coords.js';
import { markerOf, refreshWaypoint, waypointsChanged, closeWaypointPopup } from './waypoint-map.js';

const WINDOW_ID = 'modal-wpt-props';

// The waypoint whose window was opened last; Save acts on it.
let activeWaypoint = null;
export const getActiveWaypoint = () => activeWaypoint;
// What the colour field showed when filled: a colour it cannot show (not "#rrggbb", e.g.
// "red" from a file) reads as black there, and is kept unless the user picks another.
let filledColour = null;

function field(labelText, control) {
  return h('div', { className: 'wpt-prop-row' }, h('label', { className: 'wpt-prop-label', for: control.id || null }, labelText), control);
}

function iconGroups() {
  return h('div', { className: 'wpt-icon-groups', id: 'prop-icon-groups' },
    PROPERTY_ICON_GROUPS.map((group) => h('div', { className: 'wpt-icon-group' },
      h('div', { className: 'wpt-icon-group-title' }, group.title),
      h('div', { className: 'wpt-icon-grid' },
        group.icons.map((icon) => h('button', { type: 'button', className: 'wpt-icon-cell', title: icon.title, dataset: { symbol: icon.symbol } }, icon.symbol))))));
}

function build(body) {
  const name = h('input', { type: 'text', id: 'prop-name', maxLength: MAX_NAME_UNITS, autocomplete: 'off', spellcheck: 'false' });
  const desc = h('textarea', { id: 'prop-desc', rows: 2 });
  const colour = h('input', { type: 'color', id: 'prop-color' });
  const radius = h('input', { type: 'number', id: 'prop-radius', min: '0' });
  const lat = h('input', { type: 'text', id: 'prop-lat', placeholder: 'Широта', autocomplete: 'off', spellcheck: 'false' });
  const lng = h('input', { type: 'text', id: 'prop-lng', placeholder: 'Долгота', autocomplete: 'off', spellcheck: 'false' });
  const cancel = h('button', { type: 'button', className: 'btn-secondary', id: 'prop-cancel' }, 'Отмена');
  const save = h('button', { type: 'button', className: 'btn-primary', id: 'prop-save' }, 'Сохранить');
  body.replaceChildren(
    field('Название (до 16 символов)', name),
    field('Описание', desc),
    h('div', { className: 'wpt-prop-row' }, h('div', { className: 'wpt-prop-label' }, 'Иконка'), iconGroups()),
    field('Цвет маркера', colour),
    field('Радиус сближения, м', radius),
    h('div', { className: 'wpt-prop-row' }, h('div', { className: 'wpt-prop-label' }, 'Координаты (WGS84)'),
      h('div', { className: 'wpt-prop-coords' }, lat, lng)),
    h('div', { className: 'wpt-prop-buttons' }, cancel, save),
  );
  body.querySelector('#prop-icon-groups').addEventListener('click', (e) => {
    const cell = e.target.closest('.wpt-icon-cell');
    if (cell) selectIcon(cell.dataset.symbol);
  });
  cancel.addEventListener('click', () => closeModal(WINDOW_ID));
  save.addEventListener('click', applyWaypointProps);
}

// Makes the cell with this symbol the only selected one (none when no cell has it).
function selectIcon(symbol) {
  for (const cell of document.querySelectorAll('#prop-icon-groups .wpt-icon-cell')) {
    cell.classList.toggle('selected', cell.dataset.symbol === symbol);
  }
}

function selectedIcon() {
  return document.querySelector('#prop-icon-groups .wpt-icon-cell.selected')?.dataset.symbol || DEFAULT_ICON;
}

/** Fills the window from a waypoint, remembers it and opens the window. */
export function showWptPopup(wp) {
  if (!wp) return;
  activeWaypoint = wp;
  byId('prop-name').value = wp.name ?? '';
  byId('prop-desc').value = wp.desc ?? '';
  byId('prop-color').value = wp.color || '';
  filledColour = byId('prop-color').value;
  byId('prop-radius').value = String(wp.radius ?? '');
  byId('prop-lat').value = formatDm(wp.lat, 'N', 'S');
  byId('prop-lng').value = formatDm(wp.lng, 'E', 'W');
  selectIcon(wp.icon || DEFAULT_ICON);
  openModal(WINDOW_ID);
}

/** Closes the waypoint's quick-rename popup and opens its properties window. */
export function openWaypointProps(wp) {
  if (!wp || !store.waypoints.includes(wp)) return;
  closeWaypointPopup(wp);
  showWptPopup(wp);
}

export const openWaypointPropsByNum = (num) => openWaypointProps(findWaypointByNum(store.waypoints, num));

/** Closes the window when it shows this waypoint (which is being deleted): nothing to save. */
export function closeWaypointProps(wp) {
  if (!wp || activeWaypoint !== wp) return;
  activeWaypoint = null;
  closeModal(WINDOW_ID);
}

/** Saves the window into the remembered waypoint; invalid coordinates change nothing. */
export function applyWaypointProps() {
  const wp = activeWaypoint;
  if (!wp) {
    closeModal(WINDOW_ID);
    return;
  }
  const lat = parseCoordinateInput(byId('prop-lat').value, 'N', 'S');
  const lng = parseCoordinateInput(byId('prop-lng').value, 'E', 'W');
  if (!Number.isFinite(lat) || !Number.isFinite(lng) || Math.abs(lat) > 90 || Math.abs(lng) > 180) {
    showToast('Некорректные координаты точки');
    return;
  }
  wp.name = editedName(byId('prop-name').value, wp.name);
  wp.desc = byId('prop-desc').value.trim();
  const colour = byId('prop-color').value;
  if (colour !== filledColour || /^#[0-9a-f]{6}$/i.test(wp.color)) wp.color = colour;
  wp.radius = radiusFromField(byId('prop-radius').value);
  wp.icon = selectedIcon();
  const marker = markerOf(wp);
  if (marker) marker.setLatLng([lat, lng]);
  else Object.assign(wp, { lat, lng });
  refreshWaypoint(wp);
  waypointsChanged();
  closeModal(WINDOW_ID);
  showToast('Точка сохранена');
}

export function initWptProps() {
  build(byId('modal-wpt-props-body'));
}
