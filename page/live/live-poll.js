// Polling the device list: a request at once and every 4 s, each with a 5 s time-out.
// A tick while the previous request still waits is skipped, and an answer that comes
// after monitoring was switched off (or switched off and on) is dropped.
import { store } from '../store.js';
import { liveState } from './live-state.js';
import {
  answerDevices, deviceIdentity, shownDevices, LIVE_POLL_MS, LIVE_REQUEST_TIMEOUT_MS, LIVE_ERRORS_SHOWN,
  LIVE_ANSWER_MAX_BYTES, LIVE_FADED_OPACITY, TOO_LARGE_TEXT,
} from './live-core.js';
import { readJsonWithin, AnswerTooLarge } from './live-answer.js';
import { nextTask } from './live-later.js';
import {
  liveUpdateMarker, redrawLiveMarkers, removeLiveMarker, removeAllLiveMarkers,
} from './live-markers.js';
import { liveRenderSidebar, setLiveDot, setLiveStatus } from './live-panel.js';

let devicesUrl = null;
let showAll = () => {};

export function configurePolling(url, onFirstFit) {
  devicesUrl = url;
  showAll = onFirstFit;
}

const TOO_LARGE = 'too large';

// The devices of a good answer; null for any failure (no answer, time-out, not JSON, not a
// good answer), TOO_LARGE for an answer over LIVE_ANSWER_MAX_BYTES.
async function fetchDevices(url, controller) {
  const timeout = setTimeout(() => controller.abort(), LIVE_REQUEST_TIMEOUT_MS);
  try {
    const res = await fetch(url, { signal: controller.signal, cache: 'no-store', credentials: 'omit' });
    if (!res.ok) return null;
    return answerDevices(await readJsonWithin(res, LIVE_ANSWER_MAX_BYTES));
  } catch (e) {
    return e instanceof AnswerTooLarge ? TOO_LARGE : null;
  } finally {
    clearTimeout(timeout);
  }
}

// Markers for the devices shown (in the answer's order, so that of two records of one
// identity the later counts), faded while the server fails; the canvas is redrawn only
// when a marker changed. Gives what the panel shows.
function updateMarkers(devices, now) {
  const { shown, hidden } = shownDevices(devices, now);
  const opacity = liveState.consecutiveErrors >= LIVE_ERRORS_SHOWN ? LIVE_FADED_OPACITY : 1;
  const isShown = new Set(shown);
  const seen = new Set();
  let changed = false;
  for (const d of devices) {
    if (!isShown.has(d)) continue;
    const id = deviceIdentity(d);
    seen.add(id);
    if (liveUpdateMarker(id, d, { now, opacity })) changed = true;
  }
  if (!liveState.firstFitDone && liveState.markers.size > 0) {
    liveState.firstFitDone = true;
    showAll();
  }
  for (const id of [...liveState.markers.keys()]) {
    if (seen.has(id)) continue;
    removeLiveMarker(id);
    changed = true;
  }
  if (changed) redrawLiveMarkers();
  return { all: devices, shown, hidden };
}

export function processDevices(devices, now = Date.now()) {
  liveRenderSidebar(updateMarkers(devices, now), now);
}

function failed(statusText = '') {
  setLiveStatus(statusText);
  liveState.consecutiveErrors += 1;
  if (liveState.consecutiveErrors >= LIVE_ERRORS_SHOWN) setLiveDot('error');
}

// Markers and rows of `devices` on the clock of `now`, the rows in a task of their own:
// with thousands of devices the page answers between.
async function showDevices(devices, now, isCurrent) {
  const shown = updateMarkers(devices, now);
  await new Promise(nextTask);
  if (isCurrent()) liveRenderSidebar(shown, now);
}

// A failed tick shows the last good answer again on the present clock: while the server
// is down, devices go offline (grey, no speed) as their reports age, and the markers fade
// from the third failure on.
async function liveTick() {
  if (!liveState.isPolling || liveState.inFlight) return;
  const run = liveState.run;
  const isCurrent = () => run === liveState.run;
  const request = { controller: new AbortController() };
  liveState.inFlight = request;
  try {
    let devices = await fetchDevices(devicesUrl, request.controller);
    if (!isCurrent() || !store.map) return;
    if (devices === null || devices === TOO_LARGE) {
      failed(devices === TOO_LARGE ? TOO_LARGE_TEXT : '');
      devices = liveState.lastDevices;
      if (!devices) return;
    } else {
      liveState.consecutiveErrors = 0;
      liveState.lastDevices = devices;
      setLiveDot('ok');
      setLiveStatus('');
    }
    await showDevices(devices, Date.now(), isCurrent);
  } finally {
    if (isCurrent()) liveState.inFlight = null;
  }
}

export function startPolling() {
  if (liveState.isPolling) return;
  liveState.isPolling = true;
  liveState.run += 1;
  liveState.consecutiveErrors = 0;
  liveState.lastDevices = null;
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
  liveState.lastDevices = null;
  liveState.firstFitDone = false;
}
