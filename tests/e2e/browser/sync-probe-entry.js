// Test-only bundle entry: the real page start-up plus what the sync tests drive and
// inspect (the shipped page exposes nothing on window).
import '../../../page/main.js';
import { store } from '../../../page/store.js';
import * as persistence from '../../../page/frame/state/persistence.js';
import { addWaypoint } from '../../../page/waypoints/index.js';
import { createTrackFromPoints } from '../../../page/tracks/tracks.js';
import { createRouteFromPoints } from '../../../page/routes/routes.js';
import { readIdbText, writeIdbText } from '../../../page/frame/state/state-idb.js';
import * as sync from '../../../page/sync/index.js';

globalThis.__sync = {
  store, ...persistence, addWaypoint, createTrackFromPoints, createRouteFromPoints, readIdbText, writeIdbText, sync,
};
