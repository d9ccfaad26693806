// Tracks on the map: the line and the point markers of every track, their handlers, the
// point tooltip and the dragging of points. The records stay plain (store.tracks); their
// map objects are kept here, beside them, and live and die with them.
//
// Hooks for later features:
//   onTrackPointMenu(fn)   fn(event, track, idx, marker) on a right click on a track's line
//                          (nearest point) or point marker; marker is null when the track
//                          shows no point markers. The map menu must not open for it.
//   bus 'track-clicked'    (track) a left click on a line or point marker: the tracks
//                          window selects the track and opens (track-window.js).
import { store, bus } from '../store.js';
import { newTrackRecord } from '../core/records.js';
import { nearestPointIndex, removePointAt } from './track-ops.js';
import { formatTrackPointTooltip } from './track-tooltip.js';
import { geodataRenderer } from '../core/canvas-renderer.js';
import { createTrackPointsLayer } from './track-points-layer.js';
import { createTrackLine } from './track-line.js';
import { trackDrawColor } from '../core/colors.js';

export const TRACK_LINE_OPACITY = 0.85;

const views = new WeakMap(); // track -> { line, points }
let pointMenuHandler = null;
let tooltip = null;
let dragging = null; // { track, idx, moved }
let suppressClickUntil = 0;

const L_ = () => globalThis.L;

/** Registers what a right click on a track's line or point marker opens (the point menu). */
export function onTrackPointMenu(fn) {
  pointMenuHandler = fn;
}

function viewOf(track) {
  let v = views.get(track);
  if (!v) {
    v = { line: null, points: null };
    views.set(track, v);
  }
  return v;
}

/** The track's line, or null (a drawn track has none until its first point). */
export const trackLine = (track) => views.get(track)?.line || null;

/** The layer of the track's point markers, or null when it shows none. */
export const trackPointsLayer = (track) => views.get(track)?.points || null;

/** Whether the track's point markers are on the map. */
export const trackHasMarkers = (track) => !!trackPointsLayer(track);

/**
 * The marker of point idx: a small handle { track, index, getLatLng() } for the point menu
 * and the player, or null when the track shows no point markers or idx is out of range.
 */
export function trackPointMarker(track, idx) {
  if (!trackHasMarkers(track) || !Number.isInteger(idx) || idx < 0 || idx >= track.points.length) return null;
  return { track, index: idx, getLatLng: () => L_().latLng(track.points[idx].lat, track.points[idx].lng) };
}

const lineStyle = (t) => ({ color: trackDrawColor(t), weight: t.width, opacity: TRACK_LINE_OPACITY });
const pointStyle = (t) => ({ radius: t.pointSize, color: trackDrawColor(t), fillColor: trackDrawColor(t), fillOpacity: 0.7, weight: 1 });

function isTrackDrawnNow(track) {
  return store.currentMode === 'track' && store.currentTrackDraw === track;
}

// ---- handlers ----

function stop(e) {
  L_().DomEvent.stopPropagation(e);
}

// Left click on the line or a point marker: select the track and open its window; the
// click does not reach the map. The second click of a double click on the line being
// drawn is an ordinary map click: the double click that ends a drawing adds its points.
function onLeftClick(track, e) {
  if (Date.now() < suppressClickUntil) {
    stop(e);
    return;
  }
  if (isTrackDrawnNow(track) && e.originalEvent && e.originalEvent.detail >= 2) return;
  stop(e);
  bus.emit('track-clicked', track);
}

function onRightClick(track, e, idx) {
  stop(e);
  L_().DomEvent.preventDefault(e.originalEvent || e);
  if (idx < 0) return;
  if (pointMenuHandler) pointMenuHandler(e, track, idx, trackPointMarker(track, idx));
}

function bindLine(track, line) {
  line.on('click', (e) => onLeftClick(track, e));
  line.on('contextmenu', (e) => onRightClick(track, e, nearestPointIndex(track.points, e.latlng)));
}

function bindPoints(track, layer) {
  layer.on('click', (e) => onLeftClick(track, e));
  layer.on('contextmenu', (e) => onRightClick(track, e, layer.hitIndex));
  layer.on('mouseover mousemove', () => showPointTooltip(track, layer.hitIndex));
  layer.on('mouseout', hidePointTooltip);
  layer.on('mousedown', (e) => startPointDrag(track, layer.hitIndex, e));
}

// ---- tooltip: one for all tracks, its text built afresh each time it is shown ----

let tooltipFor = null; // { track, idx } shown now

function showPointTooltip(track, idx) {
  if (dragging || idx < 0 || !store.map) return;
  if (tooltipFor && tooltipFor.track === track && tooltipFor.idx === idx && store.map.hasLayer(tooltip)) return;
  const L = L_();
  if (!tooltip) tooltip = L.tooltip({ direction: 'top', offset: [0, -6], opacity: 0.95, className: 'track-point-tooltip' });
  const p = track.points[idx];
  tooltip.setLatLng([p.lat, p.lng]).setContent(formatTrackPointTooltip(track, idx));
  store.map.openTooltip(tooltip);
  tooltipFor = { track, idx };
}

export function hidePointTooltip() {
  if (tooltip && store.map) store.map.closeTooltip(tooltip);
  tooltipFor = null;
}

// ---- dragging a point marker ----

function startPointDrag(track, idx, e) {
  const ev = e.originalEvent;
  if (store.objectsLocked || idx < 0 || (ev && ev.button !== 0)) return;
  const map = store.map;
  hidePointTooltip();
  map.dragging.disable();
  dragging = { track, idx, moved: false, frame: 0 };
  const move = (me) => {
    const ll = map.mouseEventToLatLng(me);
    track.points[idx] = { lat: ll.lat, lng: ll.lng };
    dragging.moved = true;
    if (!dragging.frame) dragging.frame = requestAnimationFrame(() => applyDrag(track, idx));
  };
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    const d = dragging;
    dragging = null;
    map.dragging.enable();
    if (d.frame) cancelAnimationFrame(d.frame);
    if (d.moved) {
      // The click that ends a drag neither selects the track nor reaches the map.
      suppressClickUntil = Date.now() + 300;
      refreshTrackLine(track);
      trackPointsLayer(track)?.movePoint(idx);
      bus.emit('tracks-changed', { track, reason: 'point-moved' });
    }
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}

function applyDrag(track, idx) {
  if (dragging) dragging.frame = 0;
  const line = trackLine(track);
  if (line) {
    // The line's own copy of the point moves; the whole line is re-projected once per frame.
    const lls = line.getLatLngs();
    const p = track.points[idx];
    if (lls[idx]) {
      lls[idx] = L_().latLng(p.lat, p.lng);
      line.redraw();
    }
  }
  trackPointsLayer(track)?.movePoint(idx);
}

// ---- map objects ----

/** Makes the line (with its handlers) when the track has none yet. */
function ensureLine(track) {
  const v = viewOf(track);
  if (!v.line) {
    v.line = createTrackLine(track.points, { ...lineStyle(track), renderer: geodataRenderer(), interactive: true }, L_());
    bindLine(track, v.line);
  }
  return v.line;
}

function dropPoints(track) {
  const v = views.get(track);
  if (v && v.points) {
    v.points.remove();
    v.points = null;
    if (tooltipFor && tooltipFor.track === track) hidePointTooltip();
  }
}

/** Point markers on the map exactly when the track is visible and its point size above 0. */
export function rebuildTrackMarkers(track) {
  dropPoints(track);
  const v = viewOf(track);
  if (!store.map || !v.line || !track.visible || !(track.pointSize > 0) || !store.map.hasLayer(v.line)) return;
  v.points = createTrackPointsLayer(track.points, { ...pointStyle(track), renderer: geodataRenderer() });
  bindPoints(track, v.points);
  v.points.addTo(store.map);
}

/**
 * Puts the track's map objects in line with the record: line shown when visible (made
 * when the track has points or was created finished), colour, width and point markers.
 */
export function syncTrackMap(track) {
  const v = viewOf(track);
  if (!v.line) return;
  v.line.setStyle(lineStyle(track));
  const map = store.map;
  if (!map) return;
  if (track.visible) {
    if (!map.hasLayer(v.line)) v.line.addTo(map);
  } else if (map.hasLayer(v.line)) {
    v.line.remove();
  }
  if (!track.visible || !(track.pointSize > 0)) {
    dropPoints(track);
  } else if (v.points) {
    v.points.setStyle(pointStyle(track));
    v.points.setRadius(track.pointSize);
  } else {
    rebuildTrackMarkers(track);
  }
}

/** Redraws the line after the point list changed (the record's array may be a new one). */
export function refreshTrackLine(track) {
  const line = trackLine(track);
  if (line) line.setLatLngs(track.points);
}

/** Line and markers after a change of the whole point list (reverse, restore, delete). */
export function redrawTrack(track) {
  refreshTrackLine(track);
  rebuildTrackMarkers(track);
}

/**
 * After a point was appended by drawing: the line is made at the first point (on the map
 * when the track is visible), else extended; the new point gets its marker.
 */
export function trackPointAppended(track) {
  const v = viewOf(track);
  if (!v.line) {
    ensureLine(track);
    syncTrackMap(track);
    return;
  }
  const last = track.points[track.points.length - 1];
  if (v.line.getLatLngs().length === track.points.length - 1) v.line.addLatLng([last.lat, last.lng]);
  else v.line.setLatLngs(track.points);
  if (v.points) v.points.setPoints(track.points);
  else if (track.visible && track.pointSize > 0) rebuildTrackMarkers(track);
}

/** After the last point was removed (undo): line and markers follow. */
export function trackPointRemoved(track) {
  const v = views.get(track);
  if (!v || !v.line) return;
  v.line.setLatLngs(track.points);
  if (v.points) v.points.setPoints(track.points);
  if (tooltipFor && tooltipFor.track === track) hidePointTooltip();
}

/** Takes the track's line and markers off the map for good (deletion, split, replaced data). */
export function removeTrackMapObjects(track) {
  dropPoints(track);
  const v = views.get(track);
  if (v && v.line) v.line.remove();
  views.delete(track);
}

/**
 * Removes point idx (the point menu's delete): the point, its entry when there is one,
 * its marker; the remaining markers follow their points. False for an index out of range.
 */
export function deleteTrackPointAt(track, idx) {
  if (!removePointAt(track, idx)) return false;
  refreshTrackLine(track);
  const layer = trackPointsLayer(track);
  if (layer) layer.setPoints(track.points);
  if (tooltipFor && tooltipFor.track === track) hidePointTooltip();
  return true;
}

/**
 * Creates a finished track from a point list (file loaders, split, restore): next id,
 * the given colour / width / point size or the defaults, line and markers on the map,
 * appended to the tracks. Callers with point data set pointsData afterwards; callers
 * rebuild the list (updateTrackList) when they are done.
 */
export function createTrackFromPoints(points, name, options = {}) {
  const id = store.trackIdCounter;
  store.trackIdCounter += 1;
  const track = newTrackRecord(id, points, name, options);
  ensureLine(track);
  store.tracks.push(track);
  syncTrackMap(track);
  return track;
}
