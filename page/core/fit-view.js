// Fits the map view to a list of points ({lat, lng} or [lat, lng]) with a 30 px margin on
// every side; an empty list leaves the view alone.
import { store } from '../store.js';
import { cornersOf } from './geo.js';

const FIT_MARGIN_PX = 30;

export function fitToLatLngs(points, L = globalThis.L) {
  if (!store.map || !Array.isArray(points) || points.length === 0) return;
  // The corners are found in one plain loop: Leaflet's own bounds would first make a LatLng
  // of every point, which a 100,000-point track feels.
  const box = cornersOf(points);
  store.map.fitBounds(box ? L.latLngBounds(box) : L.latLngBounds(points), { padding: [FIT_MARGIN_PX, FIT_MARGIN_PX] });
}
