// What a click on a waypoint marker (or a right click on it or on its table row) does.
// Other features plug in here instead of binding their own marker handlers:
//   onWaypointClick(mode, fn)   fn(waypoint, event) for a left click in that mode; return
//                               true when it took the click, else the default runs
//                               (the quick-rename popup)
//   onWaypointContextMenu(fn)   fn({ waypoint, event, source, index }) for a right click
//                               (source 'marker' or 'table'; index in store.waypoints for
//                               a table row); the browser's own menu is already suppressed
const clickHandlers = new Map();
const contextMenuHandlers = [];
let defaultClick = null;

export function onWaypointClick(mode, fn) {
  clickHandlers.set(mode, fn);
}

export function setDefaultWaypointClick(fn) {
  defaultClick = fn;
}

export function onWaypointContextMenu(fn) {
  contextMenuHandlers.push(fn);
  return () => {
    const i = contextMenuHandlers.indexOf(fn);
    if (i >= 0) contextMenuHandlers.splice(i, 1);
  };
}

function guarded(what, fn) {
  try {
    return fn();
  } catch (e) {
    console.error(`Waypoint ${what} failed:`, e);
    return undefined;
  }
}

export function dispatchWaypointClick(mode, waypoint, event) {
  const fn = clickHandlers.get(mode);
  if (fn && guarded('click', () => fn(waypoint, event)) === true) return;
  if (defaultClick) guarded('click', () => defaultClick(waypoint, event));
}

export function dispatchWaypointContextMenu(detail) {
  for (const fn of [...contextMenuHandlers]) guarded('context menu', () => fn(detail));
}
