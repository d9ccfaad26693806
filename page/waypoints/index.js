// Waypoints, sets, undo and the two waypoint windows: start-up and the functions other
// features use (see docs/waypoints.md).
import { initUndo } from '../frame/undo.js';
import { initWaypoints } from './waypoints.js';
import { initQuickRename } from './quick-rename.js';
import { initWptWindow } from './wpt-window.js';
import { initWptProps } from './wpt-props.js';
import { registerWaypointParts } from './stored.js';

/** Binds Ctrl+Z, the map click in waypoint mode, the marker clicks and both windows. */
export function initWaypointFeature() {
  // First: the set selector is up to date before the windows rebuild on 'state-applied'.
  registerWaypointParts();
  initUndo();
  initWaypoints();
  initQuickRename();
  initWptWindow();
  initWptProps();
}

export { pushUndo, undoLastAction, registerUndoHandler } from '../frame/undo.js';
export {
  addWaypoint, addWaypointsBulk, deleteWaypoint, removeWaypoints, getDefaultRadius, restoreWaypointMapObjects,
  restoreWaypointsMapObjects,
} from './waypoints.js';
export {
  makeDivIcon, updateWaypointCircle, refreshWaypoint, showWaypoint, hideWaypoint, showWaypoints, hideWaypoints, isOnMap,
  waypointsChanged, waypointDisplayState, markerOf,
} from './waypoint-map.js';
export { onWaypointClick, onWaypointContextMenu } from './waypoint-events.js';
export { openQuickRename, applyQuickRename } from './quick-rename.js';
export {
  createWaypointSet, getActiveSet, ensureActiveSet, toggleSetVisibility,
  renameWaypointSet, promptNewSet, updateSetSelector, onSetSelectChange,
} from './sets.js';
export { deleteWaypointSet } from './set-delete.js';
export { updateWptTable } from './wpt-table.js';
export {
  selectAllWaypoints, deleteSelectedWaypoints, clearAllWaypoints, toggleBulkEditPanel, applyBulkEdit,
} from './wpt-bulk.js';
export { showWptPopup, openWaypointPropsByNum, applyWaypointProps, getActiveWaypoint } from './wpt-props.js';
export { fitToLatLngs } from '../core/fit-view.js';
