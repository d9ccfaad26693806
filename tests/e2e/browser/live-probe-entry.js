// Test-only bundle entry: the real page start-up plus the monitoring state and the map,
// which the monitoring tests inspect (the shipped page exposes nothing on window).
import '../../../page/main.js';
import { store } from '../../../page/store.js';
import { liveState } from '../../../page/live/live-state.js';
import { processDevices } from '../../../page/live/live-poll.js';

globalThis.__liveProbe = { store, liveState, processDevices };
