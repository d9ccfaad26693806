// The drawn road route: two lines through the route's points and the A and B end marks.
// Nothing of it reacts to the mouse.
import { store } from '../store.js';
import { h } from '../frame/dom.js';

const END_PX = 18;
const FIT_PAD = 0.1; // of the route's bounds, on every side

let drawn = null; // { under, over, markers: [a, b], points }

export function hasDrawnRoute() {
  return !!drawn;
}

/** The points of the drawn route ({lat, lng}), or null. */
export function drawnRoutePoints() {
  return drawn ? drawn.points : null;
}

export function removeDrawnRoute() {
  if (!drawn) return;
  for (const layer of [drawn.under, drawn.over, ...drawn.markers]) layer.remove();
  drawn = null;
}

function endMarker(point, letter, L) {
  const icon = L.divIcon({
    className: '',
    html: h('div', { className: 'route-end route-end-' + letter.toLowerCase() }, letter),
    iconSize: [END_PX, END_PX],
    iconAnchor: [END_PX / 2, END_PX / 2],
  });
  return L.marker([point.lat, point.lng], { icon, interactive: false, keyboard: false });
}

/** Replaces the drawn route by a new one from a to b along points, and fits the view to it. */
export function drawRoute(points, a, b, L = globalThis.L) {
  removeDrawnRoute();
  const map = store.map;
  const latlngs = points.map((p) => [p.lat, p.lng]);
  const under = L.polyline(latlngs, { color: '#1a3a6a', weight: 8, opacity: 0.6, interactive: false, className: 'road-route' }).addTo(map);
  const over = L.polyline(latlngs, { color: '#4a8adf', weight: 4, opacity: 0.9, dashArray: '12, 8', interactive: false, className: 'road-route' }).addTo(map);
  const markers = [endMarker(a, 'A', L).addTo(map), endMarker(b, 'B', L).addTo(map)];
  drawn = { under, over, markers, points };
  map.fitBounds(over.getBounds().pad(FIT_PAD));
}
