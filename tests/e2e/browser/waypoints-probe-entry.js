// Test-only bundle entry: the real page start-up plus the waypoint modules made reachable
// from the test (the shipped page exposes nothing on window), and the file loaders that
// bring many waypoints at once.
import '../../../page/main.js';
import * as frame from '../../../page/frame/index.js';
import * as geodata from '../../../page/waypoints/index.js';
import * as loaders from '../../../page/formats/loaders.js';
import { store, bus } from '../../../page/store.js';
import { parseGpx } from '../../../page/formats/gpx-read.js';

globalThis.__wpt = { ...geodata, frame, store, bus, loaders, __parse: (t) => parseGpx(t, {}) };
