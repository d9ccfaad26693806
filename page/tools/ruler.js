// The ruler: a polyline of clicked points with each segment's length and bearing on the
// map and the running total in a toast. It lives while the mode is "ruler"; the frame
// runs the action "clearRuler" whenever the mode leaves "ruler". Nothing of it is saved.
import { store } from '../store.js';
import { setMode, onMapClick } from '../frame/modes.js';
import { setAction } from '../frame/actions.js';
import { showToast } from '../frame/toast.js';
import { segmentOf, segmentMiddle, rulerSegmentText, rulerToastText } from './ruler-text.js';

export const RULER_COLOR = '#ff6a00';

const rulerPoints = []; // the clicked points, in order
const rulerLines = []; // one dashed line per pair of consecutive points
const rulerMarkers = []; // the point markers and the segment labels
let rulerTotalDist = 0; // metres

const L_ = () => globalThis.L;

/** A copy of the measurement, for the views and tests: points, total and object counts. */
export function rulerState() {
  return {
    points: rulerPoints.map((p) => ({ lat: p.lat, lng: p.lng })),
    totalDist: rulerTotalDist,
    lines: rulerLines.length,
    markers: rulerMarkers.length,
  };
}

function segmentLabel(at, text) {
  const el = document.createElement('span');
  el.textContent = text;
  return L_().tooltip({ permanent: true, direction: 'center', className: 'ruler-label', interactive: false })
    .setLatLng([at.lat, at.lng])
    .setContent(el);
}

/** Adds a point: its marker; from the second point on the segment line and its label. */
export function addRulerPoint(latlng) {
  const map = store.map;
  if (!map || !latlng) return;
  const L = L_();
  const p = { lat: latlng.lat, lng: latlng.lng };
  const prev = rulerPoints[rulerPoints.length - 1];
  rulerPoints.push(p);
  rulerMarkers.push(L.circleMarker([p.lat, p.lng], {
    radius: 5, color: RULER_COLOR, fillColor: RULER_COLOR, fillOpacity: 0.9, weight: 2, interactive: false,
  }).addTo(map));
  if (prev) {
    const { metres, bearing } = segmentOf(prev, p);
    rulerTotalDist += metres;
    rulerLines.push(L.polyline([[prev.lat, prev.lng], [p.lat, p.lng]], {
      color: RULER_COLOR, weight: 2, dashArray: '6 4', opacity: 0.8, interactive: false,
    }).addTo(map));
    rulerMarkers.push(segmentLabel(segmentMiddle(prev, p), rulerSegmentText(metres, bearing)).addTo(map));
  }
  showToast(rulerToastText(rulerTotalDist, rulerPoints.length));
}

/** Removes the whole measurement from the map; the lists are emptied, the total is 0. */
export function clearRuler() {
  for (const layer of rulerLines) layer.remove();
  for (const layer of rulerMarkers) layer.remove();
  rulerLines.length = 0;
  rulerMarkers.length = 0;
  rulerPoints.length = 0;
  rulerTotalDist = 0;
}

/** Starts a new measurement at a point (the map menu's "📐 Измерить расстояние отсюда"). */
export function startRulerFrom(latlng) {
  clearRuler();
  setMode('ruler');
  addRulerPoint(latlng);
}

export function initRuler() {
  setAction('clearRuler', clearRuler);
  onMapClick('ruler', (e) => addRulerPoint(e.latlng));
}
