// Test-only bundle entry: the real page start-up plus the on-demand library loaders
// made reachable from the test (the shipped page exposes nothing on window).
import '../../../page/main.js';
import { loadSqlJs, loadCharts } from '../../../page/frame/libs.js';

globalThis.__startupProbe = { loadSqlJs, loadCharts };
