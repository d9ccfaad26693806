// F: fit the view to everything on the map: the shown waypoints (as DOM markers or drawn
// on the canvas), every visible track and every route that is not hidden, with a 30 px margin.
import { store } from '../store.js';
import { showToast } from './toast.js';
import { isOnMap } from '../waypoints/waypoint-map.js';

const FIT_MARGIN_PX = 30;

export function pointsOnMap() {
  const points = [];
  // The record holds the position (a drag writes it back); many waypoints have no marker.
  for (const wp of store.waypoints) if (isOnMap(wp)) points.push({ lat: wp.lat, lng: wp.lng });
  // One by one: spreading a long rally log into push() overflows the call stack.
  const addAll = (list) => { for (const p of list || []) points.push(p); };
  for (const t of store.tracks) if (t.visible !== false) addAll(t.points);
  for (const r of store.routes) if (!r._hidden) addAll(r.points);
  return points.filter((p) => p && Number.isFinite(p.lat) && Number.isFinite(p.lng));
}

export function fitAllObjects(map = store.map, L = globalThis.L) {
  const points = pointsOnMap();
  if (!points.length) {
    showToast('Нет объектов на карте');
    return;
  }
  map.fitBounds(L.latLngBounds(points.map((p) => [p.lat, p.lng])), { padding: [FIT_MARGIN_PX, FIT_MARGIN_PX] });
}
