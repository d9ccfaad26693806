// Monitoring markers: a diamond in the device's colour with its name and speed, above
// every other marker, and the device pop-up. Server texts go in as text nodes.
import { store } from '../store.js';
import { h } from '../frame/dom.js';
import { readSetting } from '../frame/settings.js';
import { liveState } from './live-state.js';
import {
  liveMarkerColor, liveMarkerSizes, markerName, markerSpeedText, popupLines, LIVE_FADED_OPACITY,
} from './live-core.js';

const MARKER_Z_OFFSET = 1000;
const POPUP_LIFT_PX = 15;
const POPUP_MIN_WIDTH = 160;

export function currentSizes() {
  return liveMarkerSizes(readSetting('liveMarkerSize'), readSetting('liveLabelSize'));
}

// The icon's parts, kept on the marker so that a later answer changes only what changed
// (500 devices every 4 s): a new icon is built only when the sizes change.
function iconParts(z) {
  const star = h('span', { className: 'live-star', style: `font-size:${z.star}px` }, '✴');
  const diamond = h('div', { className: 'live-diamond', style: `width:${z.diamond}px;height:${z.diamond}px` }, star);
  const name = h('div', { className: 'live-name', style: `font-size:${z.label}px` });
  const speed = h('div', { className: 'live-speed', style: `font-size:${z.speedLabel}px` });
  speed.hidden = true;
  return { body: h('div', { className: 'live-marker-body' }, diamond, name, speed), diamond, name, speed, colour: '', nameText: null, speedText: null };
}

const sizeKey = (z) => `${z.diamond}/${z.label}`;

function setIcon(marker, d, z, now, L) {
  if (marker.liveSizeKey !== sizeKey(z)) {
    marker.liveSizeKey = sizeKey(z);
    marker.liveParts = iconParts(z);
    marker.setIcon(L.divIcon({
      className: 'live-marker', html: marker.liveParts.body, iconSize: [z.width, z.height], iconAnchor: z.anchor,
    }));
  }
  const parts = marker.liveParts;
  const colour = liveMarkerColor(d, now);
  if (parts.colour !== colour) parts.diamond.style.background = parts.colour = colour;
  const name = markerName(d.name);
  if (parts.nameText !== name) parts.name.textContent = parts.nameText = name;
  const speed = markerSpeedText(d);
  if (parts.speedText !== speed) {
    parts.speedText = speed;
    parts.speed.textContent = speed ?? '';
    parts.speed.hidden = speed === null;
  }
}

function setMarkerOpacity(marker, opacity) {
  if (marker.liveOpacity === opacity) return;
  marker.liveOpacity = opacity;
  marker.setOpacity(opacity);
}

// Moves and redraws the device's marker, or puts a new one on the map.
export function liveUpdateMarker(id, d, { sizes = currentSizes(), now = Date.now(), map = store.map, L = globalThis.L } = {}) {
  let marker = liveState.markers.get(id);
  if (marker) {
    const at = marker.getLatLng();
    if (at.lat !== d.lat || at.lng !== d.lon) marker.setLatLng([d.lat, d.lon]);
  } else {
    marker = L.marker([d.lat, d.lon], { zIndexOffset: MARKER_Z_OFFSET, keyboard: false });
    marker.on('click', () => liveShowPopup(marker));
    liveState.markers.set(id, marker);
  }
  marker.liveDevice = d;
  setIcon(marker, d, sizes, now, L);
  if (!map.hasLayer(marker)) marker.addTo(map);
  setMarkerOpacity(marker, 1);
  return marker;
}

// Redraws every marker with the sizes the sliders show now.
export function applyLiveMarkerSize() {
  const sizes = currentSizes();
  const now = Date.now();
  for (const marker of liveState.markers.values()) setIcon(marker, marker.liveDevice, sizes, now, globalThis.L);
}

export function fadeLiveMarkers() {
  for (const marker of liveState.markers.values()) setMarkerOpacity(marker, LIVE_FADED_OPACITY);
}

export function removeLiveMarker(id, map = store.map) {
  const marker = liveState.markers.get(id);
  if (!marker) return;
  map.removeLayer(marker);
  liveState.markers.delete(id);
}

export function removeAllLiveMarkers(map = store.map) {
  for (const marker of liveState.markers.values()) map.removeLayer(marker);
  liveState.markers.clear();
}

// The device pop-up, always with the device's latest record.
export function liveShowPopup(marker, map = store.map, L = globalThis.L) {
  const lines = popupLines(marker.liveDevice);
  const content = h('div', { className: 'live-popup' },
    h('div', { className: 'live-popup-name' }, lines.name),
    h('div', null, lines.motion),
    h('div', null, lines.state),
    h('div', { className: 'live-popup-coords' }, lines.coords));
  L.popup({ offset: [0, -POPUP_LIFT_PX], minWidth: POPUP_MIN_WIDTH, className: 'live-popup-wrap' })
    .setLatLng(marker.getLatLng())
    .setContent(content)
    .openOn(map);
}
