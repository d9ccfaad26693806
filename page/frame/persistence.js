// The whole working state as one document: collecting it, writing it to local storage,
// restoring it, replacing all data by a document (start-up restore and sync pull) and
// clearing all data. The document's shape and reading rules are in state-doc.js; the
// working folder and the state file in workdir.js; timers and start-up in autosave.js.
import { store, bus } from '../store.js';
import { buildAppState, parseStateText, planStateApply, skippedAny } from './state-doc.js';
import { collectSettings, applySettings } from './settings.js';
import { newWaypointSetRecord } from '../geodata/records.js';
import { restoreWaypointMapObjects } from '../geodata/waypoints.js';
import { hideWaypoint } from '../geodata/waypoint-map.js';
import { updateSetSelector } from '../geodata/sets.js';
import { createTrackFromPoints, removeTrackMapObjects, syncTrackMap } from '../geodata/tracks.js';
import { endDrawingOfRemovedTrack } from '../geodata/track-draw.js';
import { createRouteFromPoints, removeRouteMapObjects, endBuildingOfRemovedRoute } from '../geodata/routes.js';
import { stopTrackPlayer } from '../geodata/player.js';
import { setLayer } from '../layers/set-layer.js';

export const STATE_KEY = 'qvl-state';

// Nothing is written before the start-up restore has settled: a save in that window
// (a timer, closing the window early) would put an empty map over the stored work.
let writesAllowed = false;
export const allowStateWrites = () => { writesAllowed = true; };
export const stateWritesAllowed = () => writesAllowed;

// The text last written under STATE_KEY: an unchanged state is not written again.
let lastLocalText = null;

/** A new AppState of the current data. */
export function collectState() {
  const map = store.map;
  let view = null;
  if (map) {
    const c = map.getCenter();
    view = { center: { lat: c.lat, lng: c.lng }, zoom: map.getZoom(), layer: store.currentBaseLayerName };
  }
  return buildAppState({ map: view, data: store, settings: collectSettings() });
}

/**
 * Writes collectState() as compact JSON under "qvl-state". Without `force` an unchanged
 * state is not written again. A failure (storage full) is logged and the page goes on;
 * the state file is written on its own and does not depend on this. Returns whether it wrote.
 */
export function saveState({ force = false } = {}) {
  if (!writesAllowed) return false;
  let text;
  try {
    text = JSON.stringify(collectState());
  } catch (e) {
    console.warn('Save state failed:', e);
    return false;
  }
  if (!force && text === lastLocalText) return false;
  try {
    globalThis.localStorage.setItem(STATE_KEY, text);
    lastLocalText = text;
    return true;
  } catch (e) {
    console.warn('Save state failed:', e, `(${text.length} characters)`);
    return false;
  }
}

/** Restores from "qvl-state"; yields whether a document was applied. */
export function restoreState() {
  let text;
  try {
    text = globalThis.localStorage.getItem(STATE_KEY);
  } catch (e) {
    console.warn('Restore state failed:', e);
    return false;
  }
  const read = parseStateText(text);
  if (!read.state) {
    if (read.reason !== 'empty') console.warn('Restore state skipped: stored document', read.reason, read.error || '');
    return false;
  }
  try {
    applyState(read.state);
    return true;
  } catch (e) {
    console.warn('Restore state failed:', e);
    return false;
  }
}

// ---------------------------------------------------------------- clearing

/**
 * Removes all geodata: map objects, collections, kept files; the waypoint, track and
 * route counters go back to 1 (the set counter and the active set id stay). A drawing or
 * a route being built ends with its record, and so does track playback.
 */
export function clearCurrentData() {
  stopTrackPlayer();
  for (const wp of store.waypoints) hideWaypoint(wp);
  for (const t of store.tracks) removeTrackMapObjects(t);
  for (const r of store.routes) removeRouteMapObjects(r);
  store.waypoints.length = 0;
  for (const set of store.waypointSets) set.waypoints.length = 0;
  store.waypointSets.length = 0;
  store.tracks.length = 0;
  store.routes.length = 0;
  store.importedGpxFiles.length = 0;
  store.wpCounter = 1;
  store.trackIdCounter = 1;
  store.routeIdCounter = 1;
  store.selectedTrackId = null;
  endDrawingOfRemovedTrack();
  endBuildingOfRemovedRoute();
}

/** Every window shows the data as they are now: set selector, table, track and route lists. */
export function rebuildDataViews() {
  updateSetSelector();
  bus.emit('state-applied');
}

// ---------------------------------------------------------------- applying

function applySets(plan) {
  if (!plan.sets.length) return new Map();
  for (const s of plan.sets) {
    const set = newWaypointSetRecord(s.id, s.name);
    set.visible = s.visible;
    store.waypointSets.push(set);
  }
  store.activeSetId = plan.activeSetId;
  store.waypointSetIdCounter = plan.counters.waypointSetIdCounter;
  return new Map(store.waypointSets.map((s) => [s.id, s]));
}

function applyWaypoints(plan, setsById) {
  if (!plan.waypoints.length) return;
  for (const { record, inSet, show } of plan.waypoints) {
    // Same icon, circle, handlers and lock as an added waypoint; a member of a hidden set
    // is made but not put on the map.
    restoreWaypointMapObjects(record, { show });
    store.waypoints.push(record);
    if (inSet) setsById.get(record.setId).waypoints.push(record);
  }
  store.wpCounter = plan.counters.wpCounter;
}

function applyTracks(plan) {
  if (!plan.tracks.length) return;
  for (const e of plan.tracks) {
    const t = createTrackFromPoints(e.points, e.name, { color: e.color, width: e.width, pointSize: e.pointSize });
    t.id = e.id;
    t.pointsData = e.pointsData;
    t.visible = e.visible;
    t.source = e.source;
    t.syncedAt = e.syncedAt;
    if (!t.visible) syncTrackMap(t);
  }
  store.trackIdCounter = plan.counters.trackIdCounter;
}

function applyRoutes(plan) {
  if (!plan.routes.length) return;
  for (const e of plan.routes) {
    const r = createRouteFromPoints(e.points, e.name, e.labels, { color: e.color });
    r.id = e.id;
    r.source = e.source;
    r.syncedAt = e.syncedAt;
  }
  store.routeIdCounter = plan.counters.routeIdCounter;
}

function applyMapView(view) {
  if (!view) return;
  if (view.layer && view.layer !== store.currentBaseLayerName) setLayer(view.layer);
  if (view.center && store.map) store.map.setView([view.center.lat, view.center.lng], view.zoom);
}

/**
 * Replaces all data by a document (start-up restore, sync pull; the version is not
 * checked here). A value that is not an object is refused before anything changes. When
 * a step fails, what was applied so far stays, the windows still show it, and the error
 * goes to the caller.
 */
export function applyState(state) {
  if (!state || typeof state !== 'object' || Array.isArray(state)) throw new TypeError('applyState: not a state document');
  const plan = planStateApply(state,
    { waypointSetIdCounter: store.waypointSetIdCounter, activeSetId: store.activeSetId }, new Date().toISOString());
  try {
    clearCurrentData();
    store.undoStack.length = 0;
    const setsById = applySets(plan);
    applyWaypoints(plan, setsById);
    applyTracks(plan);
    applyRoutes(plan);
    if (plan.settings) applySettings(plan.settings);
    for (const f of plan.gpxFiles) store.importedGpxFiles.push(f);
    applyMapView(plan.map);
  } finally {
    rebuildDataViews();
  }
  if (skippedAny(plan)) console.warn('State applied without unreadable entries:', plan.skipped);
  console.log('State applied:', store.waypoints.length, 'waypoints,', store.tracks.length, 'tracks,', store.routes.length, 'routes');
}
