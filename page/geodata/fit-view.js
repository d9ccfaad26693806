// Fits the map view to a list of points ({lat, lng} or [lat, lng]) with a 30 px margin on
// every side; an empty list leaves the view alone.
import { store } from '../store.js';

const FIT_MARGIN_PX = 30;

/** [[south, west], [north, east]] of the points; null when one of them is not plain numbers. */
function corners(points) {
  let south = Infinity;
  let west = Infinity;
  let north = -Infinity;
  let east = -Infinity;
  for (let i = 0; i < points.length; i++) {
    const p = points[i];
    const lat = Array.isArray(p) ? p[0] : p && p.lat;
    const lng = Array.isArray(p) ? p[1] : p && p.lng;
    if (typeof lat !== 'number' || typeof lng !== 'number' || Number.isNaN(lat) || Number.isNaN(lng)) return null;
    if (lat < south) south = lat;
    if (lat > north) north = lat;
    if (lng < west) west = lng;
    if (lng > east) east = lng;
  }
  return [[south, west], [north, east]];
}

export function fitToLatLngs(points, L = globalThis.L) {
  if (!store.map || !Array.isArray(points) || points.length === 0) return;
  // The corners are found in one plain loop: Leaflet's own bounds would first make a LatLng
  // of every point, which a 100,000-point track feels.
  const box = corners(points);
  store.map.fitBounds(box ? L.latLngBounds(box) : L.latLngBounds(points), { padding: [FIT_MARGIN_PX, FIT_MARGIN_PX] });
}
