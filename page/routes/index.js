// Start-up of routes: their window, the toolbar action, the double click of mode "route"
// that ends a building, the waypoint click of that mode, and the undo of a route point.
import { setAction } from '../frame/actions.js';
import { onMapDblClick } from '../frame/modes.js';
import { registerUndoHandler } from '../frame/undo.js';
import { onLeafletMarker } from '../core/marker-target.js';
import { onWaypointClick } from '../waypoints/waypoint-events.js';
import { initRouteWindow } from './route-window.js';
import { registerRoutePart } from './stored.js';
import { startNewRoute, finishRouteDraw, undoRoutePoint, addWaypointToRoute } from './routes.js';

export function initRoutes() {
  registerRoutePart();
  initRouteWindow();
  setAction('startNewRoute', startNewRoute);
  onMapDblClick('route', (e) => { if (!onLeafletMarker(e)) finishRouteDraw(); });
  registerUndoHandler('addRoutePoint', undoRoutePoint);
  // true: the click went to the route; otherwise the quick rename opens as usual
  onWaypointClick('route', (wp) => addWaypointToRoute(wp));
}
