// The report on the map: the race line coloured by speed, stop markers, КП times, missed
// КП, the cursor that follows the speed chart; zooming the map to a run of track points.
import { store } from '../store.js';
import { h } from '../frame/dom.js';
import { cornersOf } from '../core/geo.js';
import { geodataRenderer } from '../core/canvas-renderer.js';
import { rr } from './state.js';
import { racePoints, linePieces, COLOR_RED, COLOR_BLUE } from './views-core.js';
import { rrFmtTime, clockText } from './format.js';

const ZOOM_MARGIN = 0.15;

const L = () => globalThis.L;

function add(layer) {
  layer.addTo(store.map);
  rr.overlays.push(layer);
  return layer;
}

// A label box with its top-left corner 8 px right of and 12 px above the point; the
// text goes in as text.
function labelMarker(latlng, text, className) {
  const box = h('div', { className: 'rr-map-label ' + className }, text);
  const icon = L().divIcon({ html: box, className: 'rr-map-label-icon', iconSize: null, iconAnchor: [-8, 12] });
  return L().marker(latlng, { icon, interactive: false, keyboard: false });
}

export function rrRenderMapOverlays() {
  rrClearOverlays();
  const report = rr.data;
  if (!report || !store.map) return;
  const pts = report.track.points;
  const race = racePoints(report);
  const renderer = geodataRenderer();
  // Pieces of one colour share one layer (a line of several parts): a 100,000-point race
  // has 20,000 pieces but only some hundred colours, and each layer costs Leaflet far more
  // than its points.
  const byColor = new Map();
  for (const piece of linePieces(race.map((p) => p.y))) {
    const latlngs = [];
    for (let k = piece.from; k <= piece.to; k++) {
      const p = pts[race[k].i];
      latlngs.push([p.lat, p.lng]);
    }
    if (!byColor.has(piece.color)) byColor.set(piece.color, []);
    byColor.get(piece.color).push(latlngs);
  }
  for (const [color, parts] of byColor) {
    add(L().polyline(parts, { color, weight: 5, opacity: 0.85, renderer, interactive: false }));
  }
  for (const stop of report.overall.stops) {
    const marker = add(L().circleMarker([stop.lat, stop.lng], { radius: 8, color: COLOR_RED, weight: 2, fillColor: COLOR_RED, fillOpacity: 0.7, className: 'rr-stop-marker' }));
    marker.bindPopup(() => h('div', { className: 'rr-stop-popup' }, h('b', {}, 'Стоянка'), h('br'), rrFmtTime(stop.duration)));
  }
  for (const cp of report.hitCPs) {
    const p = pts[cp.trackIdx];
    add(labelMarker([p.lat, p.lng], cp.label + ' ' + (cp.time ? clockText(cp.time) : ''), 'rr-cp-time'));
  }
  for (const cp of report.cpHits) {
    if (cp.hit) continue;
    const p = report.route.points[cp.cpIdx];
    add(labelMarker([p.lat, p.lng], '✕ ' + cp.label, 'rr-cp-missed'));
  }
}

/** Puts the cursor marker at a position (made on first use, then moved). */
export function rrShowCursor(lat, lng) {
  if (!store.map) return;
  if (!rr.cursorMarker) {
    rr.cursorMarker = L().circleMarker([lat, lng], {
      radius: 6, color: '#ffffff', weight: 2, fillColor: COLOR_BLUE, fillOpacity: 1, opacity: 1, pane: 'markerPane', interactive: false, className: 'rr-cursor',
    }).addTo(store.map);
  } else {
    rr.cursorMarker.setLatLng([lat, lng]);
  }
}

/** Removes every report object and the cursor from the map. */
export function rrClearOverlays() {
  for (const layer of rr.overlays) layer.remove();
  rr.overlays = [];
  if (rr.cursorMarker) {
    rr.cursorMarker.remove();
    rr.cursorMarker = null;
  }
}

/** Fits the map to the track points fromIdx..toIdx with 15 % more on every side. */
export function rrZoomSegment(fromIdx, toIdx) {
  const report = rr.data;
  if (!report || !store.map) return;
  const run = report.track.points.slice(Math.max(0, fromIdx), toIdx + 1);
  const box = run.length ? cornersOf(run) : null;
  if (!box) return;
  const [[s, w], [n, e]] = box;
  const dLat = (n - s) * ZOOM_MARGIN;
  const dLng = (e - w) * ZOOM_MARGIN;
  store.map.fitBounds(L().latLngBounds([[s - dLat, w - dLng], [n + dLat, e + dLng]]));
}
