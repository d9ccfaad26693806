// Start-up of tracks and routes: their windows, the toolbar and keyboard actions, the map
// click and double click of modes "track" and "route", the waypoint click of mode "route",
// and their two kinds of undo.
import { bus } from '../store.js';
import { setAction } from '../frame/actions.js';
import { onMapClick, onMapDblClick } from '../frame/modes.js';
import { registerUndoHandler } from '../core/undo.js';
import { onWaypointClick } from '../waypoints/waypoint-events.js';
import { initTrackWindow } from './track-window.js';
import { initRouteWindow } from '../routes/route-window.js';
import {
  startNewTrack, addTrackPoint, finishTrackDraw, undoTrackPoint, endDrawingOfRemovedTrack,
} from './track-draw.js';
import { startNewRoute, finishRouteDraw, undoRoutePoint, addWaypointToRoute } from '../routes/routes.js';

// A double click on a waypoint is two clicks on it (a marker without a double-click
// handler of its own lets Leaflet pass the double click on to the map): only a double
// click on the map itself ends a drawing.
const onMarker = (e) => !!e?.originalEvent?.target?.closest?.('.leaflet-marker-icon');

export function initTracksAndRoutes() {
  initTrackWindow();
  initRouteWindow();
  setAction('startNewTrack', startNewTrack);
  setAction('startNewRoute', startNewRoute);
  onMapClick('track', (e) => addTrackPoint(e.latlng));
  onMapDblClick('track', (e) => { if (!onMarker(e)) finishTrackDraw(); });
  onMapDblClick('route', (e) => { if (!onMarker(e)) finishRouteDraw(); });
  registerUndoHandler('addTrackPoint', undoTrackPoint);
  registerUndoHandler('addRoutePoint', undoRoutePoint);
  // true: the click went to the route; otherwise the quick rename opens as usual
  onWaypointClick('route', (wp) => addWaypointToRoute(wp));
  bus.on('state-applied', endDrawingOfRemovedTrack);
}
