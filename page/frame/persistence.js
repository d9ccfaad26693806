// The whole working state as one document: collecting it, writing it to local storage,
// restoring it, replacing all data by a document (start-up restore and sync pull) and
// clearing all data. The document's shape and reading rules are in state-doc.js; the
// working folder and the state file in workdir.js; timers and start-up in autosave.js.
import { store, bus } from '../store.js';
import { buildAppState, planStateApply, skippedAny } from './state-doc.js';
import { collectSettings, applySettings } from './settings.js';
import { newWaypointSetRecord } from '../core/records.js';
import { restoreWaypointMapObjects } from '../waypoints/waypoints.js';
import { hideWaypoint, showWaypoint, showWaypoints } from '../waypoints/waypoint-map.js';
import { updateSetSelector } from '../waypoints/sets.js';
import { createTrackFromPoints, removeTrackMapObjects, syncTrackMap } from '../tracks/tracks.js';
import { endDrawingOfRemovedTrack } from '../tracks/track-draw.js';
import { createRouteFromPoints, removeRouteMapObjects, endBuildingOfRemovedRoute } from '../routes/routes.js';
import { stopTrackPlayer } from '../tools/player.js';
import { setLayer } from '../layers/set-layer.js';

export { STATE_KEY } from './state-local.js';

// Nothing is written before the start-up restore has settled: a save in that window
// (a timer, closing the window early) would put an empty map over the stored work.
let writesAllowed = false;
export const allowStateWrites = () => { writesAllowed = true; };
export const stateWritesAllowed = () => writesAllowed;

// After a start whose stored document could not be read, an empty map is not written over
// it: saves wait until there is data again.
let protectEmpty = false;
export const protectStoredWhileEmpty = () => { protectEmpty = true; };
const hasData = (doc) => doc.waypoints.length > 0 || doc.tracks.length > 0 || doc.routes.length > 0 || doc.gpxFiles.length > 0;

/** Whether a collected document may be written now. */
export function mayWriteState(doc) {
  if (!writesAllowed) return false;
  if (protectEmpty) {
    if (!hasData(doc)) return false;
    protectEmpty = false;
  }
  return true;
}

// Save stamps: every save of a changed state takes the next number; the same state
// written to local storage, IndexedDB and the file carries one stamp. The start-up
// raises the number above every stored document's, so a new save is always the newest.
let lastSeq = 0;
let stamped = null; // { body, stamp } of the state stamped last

export function noteStoredSeq(seq) {
  if (Number.isInteger(seq) && seq > lastSeq) lastSeq = seq;
}

/** A stored state's body and stamp as just restored: saving it unchanged keeps its stamp. */
export function noteRestoredStamp(body, stamp) {
  stamped = { body, stamp };
}

/** The stamp for a state's compact text (its body, without a stamp): new when it changed. */
export function stampFor(body) {
  if (!stamped || stamped.body !== body) {
    lastSeq += 1;
    stamped = { body, stamp: { seq: lastSeq, at: new Date().toISOString() } };
  }
  return stamped.stamp;
}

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
// Each record is made on its own: one whose map objects cannot be made is left out and
// counted, the others restore. Markers go on the map after the view is set, so none is
// placed twice; the windows are rebuilt once at the end.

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

// Shown all at once, so that past the canvas limit no DOM marker is made on the way; should
// that fail, one by one, and a waypoint that cannot be shown stays in the data.
function showRestoredWaypoints(list) {
  try {
    showWaypoints(list);
    return;
  } catch (e) {
    console.warn('Waypoints not shown at once:', e);
  }
  for (const wp of list) {
    try {
      showWaypoint(wp);
    } catch (e) {
      console.warn('Waypoint not shown:', e);
      hideWaypoint(wp);
    }
  }
}

function applyWaypoints(plan, setsById) {
  if (!plan.waypoints.length) return;
  const shown = [];
  for (const { record, inSet, show } of plan.waypoints) {
    try {
      // Same icon, circle, handlers and lock as an added waypoint; made off the map (its
      // icon is built once) and shown below unless it belongs to a hidden set.
      restoreWaypointMapObjects(record, { show: false });
    } catch (e) {
      console.warn('Waypoint not restored:', e);
      hideWaypoint(record);
      plan.skipped.waypoints += 1;
      continue;
    }
    store.waypoints.push(record);
    if (inSet) setsById.get(record.setId).waypoints.push(record);
    if (show) shown.push(record);
  }
  showRestoredWaypoints(shown);
  store.wpCounter = plan.counters.wpCounter;
}

function applyTracks(plan) {
  if (!plan.tracks.length) return;
  for (const e of plan.tracks) {
    const before = store.tracks.length;
    try {
      const t = createTrackFromPoints(e.points, e.name, { color: e.color, width: e.width, pointSize: e.pointSize });
      t.id = e.id;
      t.pointsData = e.pointsData;
      t.visible = e.visible;
      t.source = e.source;
      t.syncedAt = e.syncedAt;
      if (!t.visible) syncTrackMap(t);
    } catch (err) {
      console.warn('Track not restored:', err);
      dropBrokenRecords(store.tracks, before, removeTrackMapObjects);
      plan.skipped.tracks += 1;
    }
  }
  store.trackIdCounter = plan.counters.trackIdCounter;
}

function applyRoutes(plan) {
  if (!plan.routes.length) return;
  for (const e of plan.routes) {
    const before = store.routes.length;
    try {
      const r = createRouteFromPoints(e.points, e.name, e.labels, { color: e.color });
      r.id = e.id;
      r.source = e.source;
      r.syncedAt = e.syncedAt;
    } catch (err) {
      console.warn('Route not restored:', err);
      dropBrokenRecords(store.routes, before, removeRouteMapObjects);
      plan.skipped.routes += 1;
    }
  }
  store.routeIdCounter = plan.counters.routeIdCounter;
}

// A builder that failed half-way may have appended its record: it goes, with whatever
// map objects it got.
function dropBrokenRecords(list, lengthBefore, removeMapObjects) {
  for (const broken of list.splice(lengthBefore)) {
    try {
      removeMapObjects(broken);
    } catch {
      // nothing more of it can be taken off the map
    }
  }
}

function applyMapView(view) {
  if (!view) return;
  if (view.layer && view.layer !== store.currentBaseLayerName) setLayer(view.layer);
  // A replaced state jumps to its view: an animation would drop view changes asked for
  // while it runs.
  if (view.center && store.map) store.map.setView([view.center.lat, view.center.lng], view.zoom, { animate: false });
}

/**
 * Replaces all data by a document (start-up restore, sync pull; the version is not
 * checked here). A value that is not an object is refused before anything changes. A
 * record that cannot be made is left out; when a step fails otherwise, what was applied
 * so far stays, the windows still show it, and the error goes to the caller. `view`
 * ({ center, zoom }) replaces the document's view (the start-up's remembered view).
 * Yields { skipped, repaired }: the counts of entries left out, by kind, and of stored
 * values of a wrong type that took their defaults.
 */
export function applyState(state, { view = null } = {}) {
  if (!state || typeof state !== 'object' || Array.isArray(state)) throw new TypeError('applyState: not a state document');
  const plan = planStateApply(state,
    { waypointSetIdCounter: store.waypointSetIdCounter, activeSetId: store.activeSetId }, new Date().toISOString());
  const mapView = view ? { ...(plan.map || {}), center: view.center, zoom: view.zoom } : plan.map;
  try {
    clearCurrentData();
    store.undoStack.length = 0;
    // The view first: every object is then placed once, for the view it is shown in.
    applyMapView(mapView);
    const setsById = applySets(plan);
    applyWaypoints(plan, setsById);
    applyTracks(plan);
    applyRoutes(plan);
    if (plan.settings) applySettings(plan.settings);
    for (const f of plan.gpxFiles) store.importedGpxFiles.push(f);
  } finally {
    rebuildDataViews();
  }
  if (skippedAny(plan)) console.warn('State applied without unreadable entries:', plan.skipped);
  if (plan.repaired) console.warn('State applied with fields of a wrong type repaired:', plan.repaired);
  console.log('State applied:', store.waypoints.length, 'waypoints,', store.tracks.length, 'tracks,', store.routes.length, 'routes');
  return { skipped: plan.skipped, repaired: plan.repaired };
}
