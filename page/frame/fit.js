// F: fit the view to everything on the map, as each stored part counts it (shown
// waypoints, visible tracks, routes that are not hidden), with a 30 px margin.
import { store } from '../store.js';
import { showToast } from './toast.js';
import { storedParts } from './state/stored-parts.js';

const FIT_MARGIN_PX = 30;

function pointsOnMap() {
  const points = [];
  // One by one: spreading a long rally log into push() overflows the call stack.
  for (const part of storedParts()) if (part.fit) for (const p of part.fit()) points.push(p);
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
