// The map objects of a waypoint: its marker with the round HTML icon and name label, and
// its approach-radius circle. A waypoint record holds them in two non-enumerable fields,
// `marker` and `circle`, so the record itself stays a plain field set for JSON.
//
// How they are drawn depends on how many waypoints are shown (waypoint-display.js): a few
// hundred as DOM markers and circles, exactly as Leaflet draws them; beyond that all on one
// canvas layer, with a real marker made for the waypoint under the pointer (and kept while
// it is dragged or its popup is open), so that every click, drag and menu is the marker's
// own. `marker` is therefore made when first needed (null until then), and `circle` is
// the circle of the moment, drawn on the map or on the canvas.
import { store, bus } from '../store.js';
import { readSetting } from '../frame/settings.js';
import { byId } from '../frame/dom.js';
import { DEFAULT_ICON, displayIcon } from '../core/symbols.js';
import { dispatchWaypointClick, dispatchWaypointContextMenu } from './waypoint-events.js';
import { safeColor, waypointDrawColor } from '../core/colors.js';
import { createWaypointDisplay } from './waypoint-display.js';

const ICON_BOX_PX = 22;
const CIRCLE_STROKE_WEIGHT = 1;
const CIRCLE_STROKE_OPACITY = 0.75;

// The two map object fields of a record: read-only views of its entry in `views`, not
// part of its JSON. One pair of descriptors serves every record.
const MAP_FIELDS = Object.freeze({
  marker: { get() { return viewOf(this).marker; }, configurable: true, enumerable: false },
  circle: { get() { return circleLayerOf(this); }, configurable: true, enumerable: false },
});

// Per record: { marker, circle: { radius, style } | null, circleLayer } (see above).
const views = new WeakMap();
function viewOf(wp) {
  let v = views.get(wp);
  if (!v) {
    v = { marker: null, circle: null, circleLayer: null };
    views.set(wp, v);
  }
  return v;
}

/** The waypoint's marker, made now when it has none yet (off the map). */
export function markerOf(wp, L = globalThis.L) {
  if (!wp) return null;
  const v = viewOf(wp);
  if (!v.marker) {
    const marker = L.marker([wp.lat, wp.lng], { icon: makeDivIcon(wp), draggable: !store.objectsLocked });
    v.marker = marker;
    bindMarkerEvents(wp, marker, L);
  }
  return v.marker;
}

// The circle as a Leaflet layer, made when first asked for: the map draws it while the
// waypoints are DOM markers; otherwise it only answers for its radius and style.
function circleLayerOf(wp, L = globalThis.L) {
  const v = viewOf(wp);
  if (!v.circle) return null;
  if (!v.circleLayer) {
    const at = v.marker ? v.marker.getLatLng() : L.latLng(wp.lat, wp.lng);
    v.circleLayer = L.circle(at, { ...v.circle.style, radius: v.circle.radius, interactive: false });
  }
  return v.circleLayer;
}

const display = createWaypointDisplay({
  markerOf: (wp) => markerOf(wp),
  existingMarker: (wp) => viewOf(wp).marker,
  circleLayerOf: (wp) => circleLayerOf(wp),
  existingCircleLayer: (wp) => viewOf(wp).circleLayer,
  circleOf: (wp) => viewOf(wp).circle,
  isPopupOpenFor: (wp) => !!openPopup && openPopup.wp === wp,
});

/** Whether the waypoint is shown on the map (as a marker or on the canvas). */
export const isOnMap = (wp) => display.isShown(wp);

/** How the waypoints are drawn now, for tests and benchmarks. */
export const waypointDisplayState = () => display.state();

/** Announces a change that the waypoint table and the set selector show. */
export function waypointsChanged() {
  bus.emit('waypoints-changed');
}

/**
 * The HTML icon of a waypoint marker: a 24 px disc in the waypoint's colour with its symbol,
 * and its name to the right. Built as elements, so every text goes in as text and a colour
 * can never add style rules of its own.
 */
export function makeDivIcon(data, L = globalThis.L) {
  const root = document.createElement('div');
  root.className = 'wpt-icon';
  const disc = document.createElement('div');
  disc.className = 'wpt-icon-disc';
  disc.style.backgroundColor = waypointDrawColor(data);
  disc.textContent = displayIcon(data.icon || DEFAULT_ICON);
  const label = document.createElement('div');
  label.className = 'wpt-icon-label';
  label.textContent = data.name == null ? '' : String(data.name);
  root.append(disc, label);
  return L.divIcon({
    className: '',
    html: root,
    iconSize: [ICON_BOX_PX, ICON_BOX_PX],
    iconAnchor: [ICON_BOX_PX / 2, ICON_BOX_PX / 2],
  });
}

// Circle styles are shared between waypoints drawn alike: the canvas fills them together.
const circleStyles = new Map();
// The circle settings, read once per task: a loader adds thousands of waypoints in one.
let circleSettings = null;
function readCircleSettings() {
  if (!circleSettings) {
    circleSettings = {
      stroke: safeColor(byId('setting-color-radius-stroke')?.value, ''),
      fill: safeColor(byId('setting-color-radius-fill')?.value, ''),
      fillOpacity: readSetting('radiusOpacity') / 100,
    };
    queueMicrotask(() => { circleSettings = null; });
  }
  return circleSettings;
}
function circleStyle(wp) {
  const settings = readCircleSettings();
  const color = settings.stroke || waypointDrawColor(wp);
  const fillColor = settings.fill || waypointDrawColor(wp);
  const { fillOpacity } = settings;
  const key = color + '|' + fillColor + '|' + fillOpacity;
  let style = circleStyles.get(key);
  if (!style) {
    style = Object.freeze({ color, weight: CIRCLE_STROKE_WEIGHT, opacity: CIRCLE_STROKE_OPACITY, fillColor, fillOpacity });
    circleStyles.set(key, style);
  }
  return style;
}

/**
 * Removes the waypoint's circle and, when its radius is above 0, makes a new one with the
 * circle settings of this moment. It is drawn only while the waypoint is shown.
 */
export function updateWaypointCircle(wp) {
  const v = viewOf(wp);
  const old = v.circleLayer;
  v.circleLayer = null;
  v.circle = Number(wp.radius) > 0 ? { radius: Number(wp.radius), style: circleStyle(wp) } : null;
  display.circleChanged(wp, old);
}

/** New icon from the record, position taken from the marker, circle drawn anew. */
export function refreshWaypoint(wp) {
  const m = viewOf(wp).marker;
  if (m) {
    m.setIcon(makeDivIcon(wp));
    const p = m.getLatLng();
    wp.lat = p.lat;
    wp.lng = p.lng;
  }
  updateWaypointCircle(wp);
  display.changed(wp);
}

// The one quick-rename popup that may be open, and the waypoint it belongs to.
let openPopup = null; // { wp, popup }
export function setWaypointPopup(wp, popup) {
  openPopup = { wp, popup };
  display.pin(wp);
  popup.once('remove', () => {
    if (openPopup && openPopup.popup === popup) openPopup = null;
    display.release(wp);
    // The closed popup fades out for a moment; its field must not answer to its id then.
    const content = popup.getContent();
    if (content instanceof Element) for (const el of content.querySelectorAll('[id]')) el.removeAttribute('id');
  });
}
export function closeWaypointPopup(wp) {
  if (openPopup && (wp === undefined || openPopup.wp === wp)) {
    const { popup } = openPopup;
    openPopup = null;
    popup.remove();
  }
}

function bindMarkerEvents(wp, marker, L) {
  marker.on('click', (e) => dispatchWaypointClick(store.currentMode, wp, e));
  marker.on('contextmenu', (e) => {
    L.DomEvent.preventDefault(e.originalEvent);
    dispatchWaypointContextMenu({ waypoint: wp, event: e.originalEvent, source: 'marker', index: store.waypoints.indexOf(wp) });
  });
  marker.on('dragstart', () => {
    closeWaypointPopup(wp);
    display.dragging(wp, true);
  });
  marker.on('drag', (e) => {
    wp.lat = e.latlng.lat;
    wp.lng = e.latlng.lng;
    viewOf(wp).circleLayer?.setLatLng(e.latlng);
    display.moved(wp);
  });
  marker.on('dragend', () => {
    refreshWaypoint(wp);
    display.dragging(wp, false);
    waypointsChanged();
  });
  marker.on('mousedown', () => display.pressed(wp));
  marker.on('mouseover', () => display.hover(wp, true));
  marker.on('mouseout', () => display.hover(wp, false));
}

/**
 * Readies a record for the map: its circle (when its radius is above 0) and, with show,
 * its place among the shown waypoints. The marker is made when first needed, draggable
 * unless objects are locked. Used for added and restored waypoints alike.
 */
export function attachMapObjects(wp, { show = true } = {}) {
  const v = viewOf(wp);
  v.marker = null;
  v.circleLayer = null;
  Object.defineProperties(wp, MAP_FIELDS);
  v.circle = Number(wp.radius) > 0 ? { radius: Number(wp.radius), style: circleStyle(wp) } : null;
  if (show) display.show(wp);
  return wp;
}

/** Shows marker and circle; dragging follows the lock of this moment. */
export function showWaypoint(wp) {
  display.show(wp);
}

/** Takes marker, circle and its popup off the map; the record keeps them. */
export function hideWaypoint(wp) {
  closeWaypointPopup(wp);
  display.hide(wp);
}

/** Takes many waypoints off the map at once (bulk deletion, a hidden set). */
export function hideWaypoints(list) {
  if (openPopup && list.includes(openPopup.wp)) closeWaypointPopup();
  display.hideMany(list);
}

/** Shows the waypoint at the end of this task, with the others shown so (file loaders). */
export function showWaypointSoon(wp) {
  display.showSoon(wp);
}

/** Shows many waypoints at once (a set shown again, a bulk addition). */
export function showWaypoints(list) {
  display.showMany(list);
}

export function initWaypointMap() {
  display.init(store.map);
}
