// Monitoring markers: a diamond in the device's colour with its name and speed, above
// every other marker (drawn by live-canvas-layer.js), and the device pop-up. Server
// texts go in as text nodes.
import { store } from '../store.js';
import { h } from '../frame/dom.js';
import { readSetting } from '../frame/settings.js';
import { liveState } from './live-state.js';
import { createLiveCanvasLayer } from './live-canvas-layer.js';
import {
  liveMarkerColor, liveMarkerSizes, markerName, markerSpeedText, popupLines, LIVE_COLOURS,
} from './live-core.js';

const POPUP_LIFT_PX = 15;
const POPUP_MIN_WIDTH = 160;

function currentSizes() {
  return liveMarkerSizes(readSetting('liveMarkerSize'), readSetting('liveLabelSize'));
}

// One canvas layer per map, made when monitoring is first switched on.
function liveLayer(map = store.map) {
  if (liveState.layer?._map !== map) {
    liveState.layer = createLiveCanvasLayer(map, liveState.markers, currentSizes);
    liveState.layer.on('click', (e) => { if (e.target.hitRecord) liveShowPopup(e.target.hitRecord, map); });
  }
  return liveState.layer;
}

const DRAWN_FIELDS = ['lat', 'lng', 'colour', 'name', 'speed', 'opacity'];

// Takes the device's latest record for its marker, kept from answer to answer; true when
// what the canvas draws changed (a new marker, a move, a new text, colour or opacity), so
// that an answer in which nothing moved redraws nothing.
export function liveUpdateMarker(id, d, { now = Date.now(), opacity = 1 } = {}) {
  let marker = liveState.markers.get(id);
  const fresh = !marker;
  if (fresh) liveState.markers.set(id, marker = {});
  marker.device = d;
  const look = {
    lat: d.lat, lng: d.lon, colour: liveMarkerColor(d, now), name: markerName(d.name), speed: markerSpeedText(d, now), opacity,
  };
  if (!fresh && DRAWN_FIELDS.every((k) => marker[k] === look[k])) return false;
  Object.assign(marker, look);
  return true;
}

// The canvas made and drawn empty while the first answer is awaited: its first making and
// compositing, and the diamonds' images, would otherwise fall into the first answer.
export function prepareLiveLayer(map = store.map) {
  if (map) liveLayer(map).prepare(Object.values(LIVE_COLOURS)).redrawNow();
}

export function redrawLiveMarkers(map = store.map) {
  if (map) liveLayer(map).redrawNow();
}

// Redraws every marker with the sizes the sliders show now.
export function applyLiveMarkerSize() {
  if (liveState.layer) redrawLiveMarkers();
}

export function removeLiveMarker(id) {
  liveState.markers.delete(id);
}

export function removeAllLiveMarkers(map = store.map) {
  liveState.markers.clear();
  if (liveState.layer) redrawLiveMarkers(map);
}

// The device pop-up, always with the device's latest record.
function liveShowPopup(marker, map = store.map, L = globalThis.L) {
  const lines = popupLines(marker.device);
  const content = h('div', { className: 'live-popup' },
    h('div', { className: 'live-popup-name' }, lines.name),
    h('div', null, lines.motion),
    h('div', null, lines.state),
    h('div', { className: 'live-popup-coords' }, lines.coords));
  L.popup({ offset: [0, -POPUP_LIFT_PX], minWidth: POPUP_MIN_WIDTH, className: 'live-popup-wrap' })
    .setLatLng([marker.lat, marker.lng])
    .setContent(content)
    .openOn(map);
}
