// Waypoints' stored parts as the page registers them (docs/persistence.md): the sets, the
// active set and the waypoints with their map objects.
import { store, bus } from '../store.js';
import { registerStoredPart, partOf } from '../frame/state/stored-parts.js';
import { newWaypointSetRecord } from '../core/records.js';
import { waypointRules } from './stored-rules.js';
import { restoreWaypointMapObjects } from './waypoints.js';
import { hideWaypoint, showWaypoint, showWaypoints, isOnMap } from './waypoint-map.js';
import { updateSetSelector } from './sets.js';

const [setRules, activeSetRules, pointRules] = waypointRules;

function applySets({ list, counter }) {
  if (!list.length) return;
  for (const s of list) {
    const set = newWaypointSetRecord(s.id, s.name);
    set.visible = s.visible;
    store.waypointSets.push(set);
  }
  store.waypointSetIdCounter = counter;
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

function applyWaypoints({ list, counter }, ctx) {
  if (!list.length) return;
  const setsById = new Map(store.waypointSets.map((s) => [s.id, s]));
  const shown = [];
  for (const { record, inSet, show } of list) {
    try {
      // Same icon, circle, handlers and lock as an added waypoint; made off the map (its
      // icon is built once) and shown below unless it belongs to a hidden set.
      restoreWaypointMapObjects(record, { show: false });
    } catch (e) {
      console.warn('Waypoint not restored:', e);
      hideWaypoint(record);
      ctx.skip('waypoints');
      continue;
    }
    store.waypoints.push(record);
    if (inSet) setsById.get(record.setId).waypoints.push(record);
    if (show) shown.push(record);
  }
  showRestoredWaypoints(shown);
  store.wpCounter = counter;
}

// "Очистить всё" leaves one empty set "Основной" (id 1), active; a document being applied
// brings its own sets, and the set counter and active set stay until it does.
function clearSets({ all }) {
  for (const set of store.waypointSets) set.waypoints.length = 0;
  store.waypointSets.length = 0;
  if (!all) return;
  store.waypointSets.push(newWaypointSetRecord(1, 'Основной'));
  store.activeSetId = 1;
  store.waypointSetIdCounter = 2;
}

function clearWaypoints() {
  for (const wp of store.waypoints) hideWaypoint(wp);
  store.waypoints.length = 0;
  store.wpCounter = 1;
}

/** Registers the three parts; the set selector follows every applied or cleared document. */
export function registerWaypointParts() {
  bus.on('state-applied', updateSetSelector);
  registerStoredPart(partOf(setRules, store, { apply: applySets, clear: clearSets }));
  registerStoredPart(partOf(activeSetRules, store, {
    apply(activeSetId, ctx) {
      if (ctx.checked.waypointSets.list.length) store.activeSetId = activeSetId;
    },
    clear() {},
  }));
  registerStoredPart(partOf(pointRules, store, {
    apply: applyWaypoints,
    clear: clearWaypoints,
    // The record holds the position (a drag writes it back); many waypoints have no marker.
    fit: () => store.waypoints.filter(isOnMap).map((wp) => ({ lat: wp.lat, lng: wp.lng })),
    count: { label: 'Точек', now: () => store.waypoints.length },
  }));
}
