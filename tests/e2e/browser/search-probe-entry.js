// Test-only bundle entry: the real page start-up plus the search and routing modules and
// those they act on, reachable from the test (the shipped page exposes nothing on window).
import '../../../page/main.js';
import * as frame from '../../../page/frame/index.js';
import { store, bus } from '../../../page/store.js';
import * as search from '../../../page/search/index.js';
import * as menus from '../../../page/tools/menus.js';

globalThis.__search = { frame, store, bus, search, menus };
