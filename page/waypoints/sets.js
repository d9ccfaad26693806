// Waypoint sets: creation, the active set, visibility, rename, and the set selector of the
// waypoint window; deleting a set with its waypoints is in set-delete.js. Members are the
// very waypoint records of store.waypoints (see records.js).
import { store, bus } from '../store.js';
import { byId } from '../frame/dom.js';
import { showToast } from '../frame/toast.js';
import { qvlPrompt } from '../frame/dialogs.js';
import { newWaypointSetRecord, resolveActiveSet, findSet } from '../core/records.js';
import { showWaypoints, hideWaypoints, waypointsChanged } from './waypoint-map.js';

export const quoted = (name) => '"' + name + '"';

/** The set selector `wpt-set-select`: one option per set, the active one chosen. */
export function updateSetSelector() {
  const select = byId('wpt-set-select');
  if (!select) return;
  const active = getActiveSet();
  const options = store.waypointSets.map((set) => {
    const option = document.createElement('option');
    option.value = String(set.id);
    option.textContent = set.name + ' (' + set.waypoints.length + ')' + (set.visible ? '' : ' [скрыт]');
    option.selected = set === active;
    return option;
  });
  select.replaceChildren(...options);
}

export function setsChanged() {
  updateSetSelector();
  bus.emit('sets-changed');
}

/** A new, shown, empty set with the next id; it becomes the active set. */
export function createWaypointSet(name) {
  const id = store.waypointSetIdCounter++;
  const set = newWaypointSetRecord(id, name);
  store.waypointSets.push(set);
  store.activeSetId = id;
  setsChanged();
  return set;
}

/** The active set; without a valid id the first set becomes active. None without sets. */
export function getActiveSet() {
  const { set, activeSetId } = resolveActiveSet(store.waypointSets, store.activeSetId);
  store.activeSetId = activeSetId;
  return set;
}

/** When no set exists, creates "Набор 1" (whatever its id); returns the active set. */
export function ensureActiveSet() {
  if (store.waypointSets.length === 0) createWaypointSet('Набор 1');
  return getActiveSet();
}

export function onSetSelectChange() {
  const select = byId('wpt-set-select');
  const set = select ? findSet(store.waypointSets, Number(select.value)) : null;
  if (!set) return;
  store.activeSetId = set.id;
  setsChanged();
}

export function toggleSetVisibility(id) {
  const set = findSet(store.waypointSets, id);
  if (!set) return;
  set.visible = !set.visible;
  (set.visible ? showWaypoints : hideWaypoints)(set.waypoints);
  setsChanged();
  showToast('Набор ' + quoted(set.name) + (set.visible ? ' показан' : ' скрыт'));
}

export async function renameWaypointSet(id) {
  const asked = findSet(store.waypointSets, id);
  if (!asked) return;
  const answer = await qvlPrompt('Название набора:', asked.name);
  const name = answer == null ? '' : String(answer).trim();
  const set = findSet(store.waypointSets, id);
  if (!name || !set) return;
  set.name = name;
  setsChanged();
}

export async function promptNewSet() {
  const answer = await qvlPrompt('Название нового набора:', '');
  const name = answer == null ? '' : String(answer).trim();
  if (!name) return;
  createWaypointSet(name);
  waypointsChanged();
  showToast('Создан набор ' + quoted(name));
}
