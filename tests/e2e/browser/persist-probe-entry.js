// Test-only bundle entry: the real page start-up plus the functions the persistence
// tests drive and inspect (the shipped page exposes nothing on window).
import '../../../page/main.js';
import { store, bus } from '../../../page/store.js';
import * as persistence from '../../../page/frame/state/persistence.js';
import * as workdir from '../../../page/frame/state/workdir.js';
import * as autosave from '../../../page/frame/state/autosave.js';
import * as clearAll from '../../../page/frame/state/clear-all.js';
import * as restore from '../../../page/frame/state/state-restore.js';
import { readSetting } from '../../../page/frame/settings.js';
import { toggleLock } from '../../../page/frame/modes.js';
import { addWaypoint, createWaypointSet, toggleSetVisibility, deleteWaypoint, waypointDisplayState } from '../../../page/waypoints/index.js';
import { createTrackFromPoints } from '../../../page/tracks/tracks.js';
import { startNewTrack, addTrackPoint } from '../../../page/tracks/track-draw.js';
import { createRouteFromPoints, startNewRoute, addRoutePoint } from '../../../page/routes/routes.js';
import { setLayer } from '../../../page/layers/set-layer.js';
import { loadGPXFile } from '../../../page/formats/loaders.js';

globalThis.__persistProbe = {
  store, bus, ...persistence, ...workdir, ...autosave, ...restore, ...clearAll, readSetting, toggleLock,
  addWaypoint, createWaypointSet, toggleSetVisibility, deleteWaypoint, waypointDisplayState,
  createTrackFromPoints, startNewTrack, addTrackPoint, createRouteFromPoints, startNewRoute, addRoutePoint, setLayer, loadGPXFile,
};
