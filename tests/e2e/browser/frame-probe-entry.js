// Test-only bundle entry: the real page start-up plus the frame's functions made
// reachable from the test (the shipped page exposes nothing on window).
import '../../../page/main.js';
import * as frame from '../../../page/frame/index.js';
import { store, bus } from '../../../page/store.js';
import { UPDATE_TIMEOUTS } from '../../../page/frame/update.js';

globalThis.__frameProbe = { ...frame, store, bus, UPDATE_TIMEOUTS };
