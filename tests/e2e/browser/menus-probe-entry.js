// Test-only bundle entry: the real page start-up plus the modules of the ruler, the
// context menus and the track player, and those they act on, reachable from the test
// (the shipped page exposes nothing on window).
import '../../../page/main.js';
import * as frame from '../../../page/frame/index.js';
import { store, bus } from '../../../page/store.js';
import * as waypoints from '../../../page/waypoints/waypoints.js';
import * as tracks from '../../../page/tracks/tracks.js';
import * as trackWindow from '../../../page/tracks/track-window.js';
import * as routes from '../../../page/routes/routes.js';
import * as ruler from '../../../page/tools/ruler.js';
import * as menus from '../../../page/tools/menus.js';
import * as player from '../../../page/tools/player.js';

globalThis.__menus = { frame, store, bus, waypoints, tracks, trackWindow, routes, ruler, menus, player };
