// Status-bar fields: pointer coordinates, zoom, mode text and base-layer name.
import { formatDm } from '../core/coords.js';
import { setText } from './dom.js';

// "55°45.000'N  37°37.200'E": degrees and minutes with three decimals, two spaces
// between latitude and longitude. Longitudes of a panned-around world are wrapped
// into -180..180 first.
export function statusCoordsText(lat, lng) {
  const wrapped = ((((lng + 180) % 360) + 360) % 360) - 180;
  const lon = wrapped === -180 && lng > 0 ? 180 : wrapped;
  return `${formatDm(lat, 'N', 'S')}  ${formatDm(lon, 'E', 'W')}`;
}

export function showCoords(latlng) {
  setText('sb-coords', statusCoordsText(latlng.lat, latlng.lng));
}

export function showZoom(zoom) {
  setText('sb-zoom', String(zoom));
}

export function showModeText(text) {
  setText('sb-mode', text);
}

// The base layer's name in the status bar and on the layer button.
export function showLayerName(name) {
  setText('sb-layer', name);
  setText('current-layer-name', name);
}
