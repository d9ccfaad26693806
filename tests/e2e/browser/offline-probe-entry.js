// Test-only bundle entry: the real page start-up, with the store and the offline modules
// made reachable from the test (the shipped page exposes nothing on window).
import '../../../page/main.js';
import { store } from '../../../page/store.js';
import * as offline from '../../../page/offline/index.js';
import { downloadArea, downloadRun } from '../../../page/offline/offline-state.js';

globalThis.__offline = { store, offline, downloadArea, downloadRun };
