// The map objects of a waypoint: its marker with the round HTML icon and name label, and
// its approach-radius circle. A waypoint record holds them in two non-enumerable fields,
// `marker` and `circle`, so the record itself stays a plain field set for JSON.
import { store, bus } from '../store.js';
import { readSetting } from '../frame/settings.js';
import { byId } from '../frame/dom.js';
import { DEFAULT_ICON, displayIcon } from './symbols.js';
import { dispatchWaypointClick, dispatchWaypointContextMenu } from './waypoint-events.js';
import { safeColor, waypointDrawColor } from './colors.js';

const ICON_BOX_PX = 22;
const CIRCLE_STROKE_WEIGHT = 1;
const CIRCLE_STROKE_OPACITY = 0.75;

// Defines (or replaces) a map object slot on a record without making it part of its JSON.
function setSlot(wp, name, value) {
  Object.defineProperty(wp, name, { value, writable: true, configurable: true, enumerable: false });
}

export const markerOf = (wp) => (wp && wp.marker) || null;

export function isOnMap(wp) {
  const m = markerOf(wp);
  return !!(m && store.map && store.map.hasLayer(m));
}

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

// A circle setting read now; an empty colour field means the waypoint's own colour.
function circleStyle(wp) {
  const colour = (id) => safeColor(byId(id)?.value, '') || waypointDrawColor(wp);
  return {
    radius: wp.radius,
    color: colour('setting-color-radius-stroke'),
    weight: CIRCLE_STROKE_WEIGHT,
    opacity: CIRCLE_STROKE_OPACITY,
    fillColor: colour('setting-color-radius-fill'),
    fillOpacity: readSetting('radiusOpacity') / 100,
    interactive: false,
  };
}

/**
 * Removes the waypoint's circle and, when its radius is above 0, makes a new one with the
 * circle settings of this moment. It goes on the map only while the marker is there.
 */
export function updateWaypointCircle(wp, L = globalThis.L) {
  if (wp.circle) wp.circle.remove();
  setSlot(wp, 'circle', null);
  if (!(Number(wp.radius) > 0)) return;
  const centre = markerOf(wp)?.getLatLng() || L.latLng(wp.lat, wp.lng);
  const circle = L.circle(centre, circleStyle(wp));
  setSlot(wp, 'circle', circle);
  if (isOnMap(wp)) circle.addTo(store.map);
}

/** New icon from the record, position taken from the marker, circle drawn anew. */
export function refreshWaypoint(wp) {
  const m = markerOf(wp);
  if (m) {
    m.setIcon(makeDivIcon(wp));
    const p = m.getLatLng();
    wp.lat = p.lat;
    wp.lng = p.lng;
  }
  updateWaypointCircle(wp);
}

// The one quick-rename popup that may be open, and the waypoint it belongs to.
let openPopup = null; // { wp, popup }
export function setWaypointPopup(wp, popup) {
  openPopup = { wp, popup };
  popup.once('remove', () => {
    if (openPopup && openPopup.popup === popup) openPopup = null;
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
  marker.on('dragstart', () => closeWaypointPopup(wp));
  marker.on('drag', (e) => {
    wp.lat = e.latlng.lat;
    wp.lng = e.latlng.lng;
    wp.circle?.setLatLng(e.latlng);
  });
  marker.on('dragend', () => {
    refreshWaypoint(wp);
    waypointsChanged();
  });
}

/**
 * Gives a record its marker (draggable unless objects are locked), the event handling and
 * its circle. With show the marker goes on the map at once. Used for added and restored
 * waypoints alike.
 */
export function attachMapObjects(wp, { show = true } = {}, L = globalThis.L) {
  const marker = L.marker([wp.lat, wp.lng], { icon: makeDivIcon(wp), draggable: !store.objectsLocked });
  setSlot(wp, 'marker', marker);
  setSlot(wp, 'circle', null);
  bindMarkerEvents(wp, marker, L);
  if (show && store.map) marker.addTo(store.map);
  refreshWaypoint(wp);
  return wp;
}

/** Puts marker and circle on the map; dragging follows the lock of this moment. */
export function showWaypoint(wp) {
  const m = markerOf(wp);
  if (!m || !store.map) return;
  if (!store.map.hasLayer(m)) {
    m.options.draggable = !store.objectsLocked;
    m.addTo(store.map);
  }
  if (wp.circle && !store.map.hasLayer(wp.circle)) wp.circle.addTo(store.map);
}

/** Takes marker, circle and its popup off the map; the record keeps them. */
export function hideWaypoint(wp) {
  closeWaypointPopup(wp);
  wp.circle?.remove();
  markerOf(wp)?.remove();
}
