// Test-only bundle entry: the real page start-up plus the track and route modules made
// reachable from the test (the shipped page exposes nothing on window).
import '../../../page/main.js';
import * as frame from '../../../page/frame/index.js';
import { store, bus } from '../../../page/store.js';
import * as tracks from '../../../page/geodata/tracks.js';
import * as trackDraw from '../../../page/geodata/track-draw.js';
import * as trackWindow from '../../../page/geodata/track-window.js';
import * as routes from '../../../page/geodata/routes.js';
import * as routeWindow from '../../../page/geodata/route-window.js';
import * as waypoints from '../../../page/geodata/waypoints.js';
import * as undo from '../../../page/geodata/undo.js';

globalThis.__geo = { frame, store, bus, tracks, trackDraw, trackWindow, routes, routeWindow, waypoints, undo };
