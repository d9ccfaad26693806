// Test-only bundle entry: the real page start-up plus the race report and the track and
// route modules reachable from the test (the shipped page exposes nothing on window).
import '../../../page/main.js';
import { store, bus } from '../../../page/store.js';
import * as tracks from '../../../page/tracks/tracks.js';
import * as routes from '../../../page/routes/routes.js';
import * as report from '../../../page/report/index.js';
import * as analysis from '../../../page/report/analysis.js';
import { loadCharts } from '../../../page/frame/libs.js';

globalThis.__rr = { store, bus, tracks, routes, report, analysis, loadCharts };
