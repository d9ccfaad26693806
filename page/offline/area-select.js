// Dragging a rectangle on the map: D or "⬇ Выделить область" starts, the mouse button
// held down draws, its release opens the settings window; Escape or a click without
// movement ends with no area and leaves the stored one as it was.
import { store } from '../store.js';
import { showToast } from '../frame/toast.js';
import { downloadArea, removeSelectRect } from './offline-state.js';

const RECT_STYLE = Object.freeze({ color: '#4a8adf', weight: 2, dashArray: '8,4', fillOpacity: 0.15 });
let openSettings = () => {};

// The window that takes a finished area (set once by the settings window).
export function onAreaSelected(fn) { openSettings = fn; }

const toBounds = (b) => ({ south: b.getSouth(), west: b.getWest(), north: b.getNorth(), east: b.getEast() });

function spanned(a, b, L = globalThis.L) {
  return L.latLngBounds(a, b);
}

function stopListening(map) {
  map.off('mousedown', onDlMouseDown);
  map.off('mousemove', onDlMouseMove);
  map.off('mouseup', onDlMouseUp);
  document.removeEventListener('keydown', onDlEscape);
  map.getContainer().style.cursor = '';
  map.dragging.enable();
  downloadArea.dlSelectActive = false;
}

function onDlMouseDown(e) {
  const map = store.map;
  downloadArea.dlStartLatLng = e.latlng;
  removeSelectRect(map);
  downloadArea.dlSelectRect = globalThis.L.rectangle(spanned(e.latlng, e.latlng), RECT_STYLE).addTo(map);
  map.on('mousemove', onDlMouseMove);
  map.on('mouseup', onDlMouseUp);
}

function onDlMouseMove(e) {
  if (downloadArea.dlSelectRect && downloadArea.dlStartLatLng) downloadArea.dlSelectRect.setBounds(spanned(downloadArea.dlStartLatLng, e.latlng));
}

function onDlMouseUp(e) {
  const map = store.map;
  stopListening(map);
  if (!downloadArea.dlStartLatLng) return;
  const bounds = spanned(downloadArea.dlStartLatLng, e.latlng);
  downloadArea.dlStartLatLng = null;
  if (bounds.getNorthEast().equals(bounds.getSouthWest())) {
    cancelAreaSelect();
    return;
  }
  openSettings(toBounds(bounds));
}

function onDlEscape(e) {
  if (e.key === 'Escape') cancelAreaSelect();
}

export function startAreaSelect() {
  const map = store.map;
  if (downloadArea.dlSelectActive || !map) return;
  downloadArea.dlSelectActive = true;
  map.getContainer().style.cursor = 'crosshair';
  showToast('Выделите область: зажмите ЛКМ и протяните. Escape — отмена.');
  map.dragging.disable();
  map.on('mousedown', onDlMouseDown);
  document.addEventListener('keydown', onDlEscape);
}

export function cancelAreaSelect() {
  const map = store.map;
  if (map) stopListening(map);
  downloadArea.dlStartLatLng = null;
  removeSelectRect(map);
}
