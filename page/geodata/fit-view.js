// Fits the map view to a list of points ({lat, lng} or [lat, lng]) with a 30 px margin on
// every side; an empty list leaves the view alone.
import { store } from '../store.js';

const FIT_MARGIN_PX = 30;

export function fitToLatLngs(points, L = globalThis.L) {
  if (!store.map || !Array.isArray(points) || points.length === 0) return;
  store.map.fitBounds(L.latLngBounds(points), { padding: [FIT_MARGIN_PX, FIT_MARGIN_PX] });
}
