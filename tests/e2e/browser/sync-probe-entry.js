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
import { registerStoredPart, partOf } from '../../../page/frame/state/stored-parts.js';
import { syncById } from '../../../page/frame/state/sync-entry.js';

globalThis.__sync = {
  store, ...persistence, addWaypoint, createTrackFromPoints, createRouteFromPoints, readIdbText, writeIdbText, sync,
  // A kind of a feature the page does not have, registered by the test.
  registerStoredPart, partOf, syncById,
};
