// Test-only bundle entry: the real page start-up, with the store and the file flows made
// reachable from the test (the shipped page exposes nothing on window).
import '../../../page/main.js';
import { store, bus } from '../../../page/store.js';
import * as loaders from '../../../page/formats/loaders.js';
import * as openSave from '../../../page/formats/open-save.js';
import { parseGpx } from '../../../page/formats/gpx-read.js';
import { createTrackFromPoints } from '../../../page/tracks/tracks.js';

globalThis.__files = { store, bus, loaders, openSave, parseGpx, createTrackFromPoints };
