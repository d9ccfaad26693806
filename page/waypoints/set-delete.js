// Deleting a set with all its waypoints, after the user's yes. Apart from sets.js because
// it removes waypoints, and adding a waypoint (waypoints.js) needs the active set.
import { store } from '../store.js';
import { showToast } from '../frame/toast.js';
import { qvlConfirmDanger } from '../frame/dialogs.js';
import { findSet } from '../core/records.js';
import { waypointsChanged } from './waypoint-map.js';
import { removeWaypoints } from './waypoints.js';
import { getActiveSet, setsChanged, quoted } from './sets.js';

export async function deleteWaypointSet(id) {
  const asked = findSet(store.waypointSets, id);
  if (!asked) return;
  const ok = await qvlConfirmDanger('Удалить набор ' + quoted(asked.name) + ' и все его ' + asked.waypoints.length + ' точек?');
  // The set may have gone while the question was open.
  const set = ok ? findSet(store.waypointSets, id) : null;
  if (!set) return;
  const wasActive = getActiveSet() === set;
  removeWaypoints([...set.waypoints]);
  store.waypointSets.splice(store.waypointSets.indexOf(set), 1);
  if (wasActive) store.activeSetId = store.waypointSets[0]?.id ?? null;
  setsChanged();
  waypointsChanged();
  showToast('Набор ' + quoted(set.name) + ' удалён');
}
