// Pure rules of route editing and the texts of the route lists. Labels are fixed texts:
// removing or moving points never renumbers them.
import { haversine, calcBearing } from '../core/geo.js';

/** Position of a control point: absolute values with hemisphere letters, e.g. "33.8688°S 151.2093°E". */
export function formatRoutePosition(lat, lng) {
  const la = Number(lat);
  const lo = Number(lng);
  return Math.abs(la).toFixed(4) + '°' + (la < 0 ? 'S' : 'N') + ' ' + Math.abs(lo).toFixed(4) + '°' + (lo < 0 ? 'W' : 'E');
}

/** Bearing rounded to whole degrees; 359.6° reads 0°, not 360°. */
const wholeBearing = (deg) => Math.round(deg) % 360;

/** Leg into point i: distance from the previous point and bearing, "—" for the first point. */
export function routeLegText(route, i) {
  if (i <= 0) return '—';
  const a = route.points[i - 1];
  const b = route.points[i];
  const km = haversine(a.lat, a.lng, b.lat, b.lng) / 1000;
  return km.toFixed(1) + ' км · ' + wholeBearing(calcBearing(a.lat, a.lng, b.lat, b.lng)) + '°';
}

/** Position text of a building-list row: latitude and longitude with 4 decimals. */
export const buildRowPosition = (p) => Number(p.lat).toFixed(4) + ', ' + Number(p.lng).toFixed(4);

/**
 * Appends a control point. The label is the given one, or "КП" + the new position when
 * none (or an empty one) is given. Returns the new number of points.
 */
export function appendRoutePoint(route, latlng, label) {
  route.points.push({ lat: latlng.lat, lng: latlng.lng });
  const n = route.points.length;
  if (!Array.isArray(route.labels)) route.labels = [];
  // Labels of earlier points may be missing (shorter list): keep every label at its index.
  while (route.labels.length < n - 1) route.labels.push('');
  route.labels.push(label == null || label === '' ? 'КП' + n : String(label));
  return n;
}

/**
 * A missing or empty label reads "КП" + its position. Before points shift, such labels
 * are written out, so that every point keeps the label it showed (КП3 stays КП3).
 */
function fixLabels(route) {
  const n = route.points.length;
  const labels = Array.isArray(route.labels) ? route.labels : (route.labels = []);
  for (let i = 0; i < n; i++) if (labels[i] == null || labels[i] === '') labels[i] = 'КП' + (i + 1);
  labels.length = n;
  return labels;
}

/** Removes point idx and its label; false for an index out of range. */
export function removeRoutePointAt(route, idx) {
  if (!Number.isInteger(idx) || idx < 0 || idx >= route.points.length) return false;
  const labels = fixLabels(route);
  route.points.splice(idx, 1);
  labels.splice(idx, 1);
  return true;
}

/**
 * Drag and drop of a control point: the point is taken out at `from` and inserted at `to`
 * of the shortened list, its label with it. Dragging down thus places it after the target
 * row, dragging up before it. False (nothing changed) for equal or out-of-range indexes.
 */
export function moveRoutePoint(route, from, to) {
  const n = route.points.length;
  const ok = (i) => Number.isInteger(i) && i >= 0 && i < n;
  if (!ok(from) || !ok(to) || from === to) return false;
  const labels = fixLabels(route);
  const [p] = route.points.splice(from, 1);
  route.points.splice(to, 0, p);
  const [l] = labels.splice(from, 1);
  labels.splice(to, 0, l);
  return true;
}
