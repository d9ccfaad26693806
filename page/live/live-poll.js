// Polling the device list: a request at once and every 4 s, each with a 5 s time-out.
// A tick while the previous request still waits is skipped, and an answer that comes
// after monitoring was switched off (or switched off and on) is dropped.
import { store } from '../store.js';
import { liveState } from './live-state.js';
import {
  answerDevices, deviceIdentity, hasPosition, LIVE_POLL_MS, LIVE_REQUEST_TIMEOUT_MS, LIVE_ERRORS_SHOWN,
} from './live-core.js';
import {
  liveUpdateMarker, redrawLiveMarkers, removeLiveMarker, removeAllLiveMarkers, fadeLiveMarkers,
} from './live-markers.js';
import { liveRenderSidebar, setLiveDot } from './live-panel.js';

let devicesUrl = null;
let showAll = () => {};

export function configurePolling(url, onFirstFit) {
  devicesUrl = url;
  showAll = onFirstFit;
}

// Null for any failure: no answer, time-out, not JSON, not a good answer.
async function fetchDevices(url, controller) {
  const timeout = setTimeout(() => controller.abort(), LIVE_REQUEST_TIMEOUT_MS);
  try {
    const res = await fetch(url, { signal: controller.signal, cache: 'no-store', credentials: 'omit' });
    if (!res.ok) return null;
    return answerDevices(await res.json());
  } catch {
    return null;
  } finally {
    clearTimeout(timeout);
  }
}

export function processDevices(devices, now = Date.now()) {
  const seen = new Set();
  for (const d of devices) {
    if (!hasPosition(d)) continue;
    const id = deviceIdentity(d);
    seen.add(id);
    liveUpdateMarker(id, d, { now });
  }
  if (!liveState.firstFitDone && liveState.markers.size > 0) {
    liveState.firstFitDone = true;
    showAll();
  }
  for (const id of [...liveState.markers.keys()]) if (!seen.has(id)) removeLiveMarker(id);
  redrawLiveMarkers();
  liveRenderSidebar(devices, now);
}

function failed() {
  liveState.consecutiveErrors += 1;
  if (liveState.consecutiveErrors >= LIVE_ERRORS_SHOWN) {
    setLiveDot('error');
    fadeLiveMarkers();
  }
}

export async function liveTick() {
  if (!liveState.isPolling || liveState.inFlight) return;
  const run = liveState.run;
  const request = { controller: new AbortController() };
  liveState.inFlight = request;
  const devices = await fetchDevices(devicesUrl, request.controller);
  if (run !== liveState.run) return;
  liveState.inFlight = null;
  if (!store.map) return;
  if (devices === null) {
    failed();
    return;
  }
  liveState.consecutiveErrors = 0;
  processDevices(devices);
  setLiveDot('ok');
}

export function startPolling() {
  if (liveState.isPolling) return;
  liveState.isPolling = true;
  liveState.run += 1;
  liveState.consecutiveErrors = 0;
  liveTick();
  liveState.timer = setInterval(liveTick, LIVE_POLL_MS);
}

export function stopPolling() {
  liveState.isPolling = false;
  liveState.run += 1;
  clearInterval(liveState.timer);
  liveState.timer = null;
  liveState.inFlight?.controller.abort();
  liveState.inFlight = null;
  removeAllLiveMarkers();
  liveState.firstFitDone = false;
}
