// The search marker: at most one mark on the map, for the last result gone to.
import { store } from '../store.js';
import { h } from '../frame/dom.js';
import { coordsText } from './search-core.js';

const MARKER_PX = 14;
let searchMarker = null;

export function removeSearchMarker() {
  if (searchMarker) searchMarker.remove();
  searchMarker = null;
}

/** Puts the mark at a point with its popup (the name in bold, the point small and grey), opened. */
export function placeSearchMarker(lat, lng, name, L = globalThis.L) {
  removeSearchMarker();
  const icon = L.divIcon({
    className: '',
    html: h('div', { className: 'search-marker' }),
    iconSize: [MARKER_PX, MARKER_PX],
    iconAnchor: [MARKER_PX / 2, MARKER_PX / 2],
  });
  const popup = h('div', { className: 'search-popup' },
    h('b', {}, name),
    h('div', { className: 'search-popup-coords' }, coordsText(lat, lng)));
  searchMarker = L.marker([lat, lng], { icon, keyboard: false }).addTo(store.map);
  searchMarker.bindPopup(popup, { offset: [0, -4] }).openPopup();
  return searchMarker;
}
