// Test-only bundle entry: the real page start-up plus the track and route modules made
// reachable from the test (the shipped page exposes nothing on window).
import '../../../page/main.js';
import * as frame from '../../../page/frame/index.js';
import { store, bus } from '../../../page/store.js';
import * as tracks from '../../../page/tracks/tracks.js';
import * as trackDraw from '../../../page/tracks/track-draw.js';
import * as trackWindow from '../../../page/tracks/track-window.js';
import * as routes from '../../../page/routes/routes.js';
import * as routeWindow from '../../../page/routes/route-window.js';
import * as waypoints from '../../../page/waypoints/waypoints.js';
import * as undo from '../../../page/frame/undo.js';

globalThis.__geo = { frame, store, bus, tracks, trackDraw, trackWindow, routes, routeWindow, waypoints, undo };
