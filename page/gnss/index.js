// Own position from a GPS receiver. "🛰 GPS" switches it on and off; while on, the car is
// shown along its course and followed until the user moves the map, the status bar shows
// the fix, and the panel leads to control points and records the track.
import { store, bus } from '../store.js';
import { byId, setText } from '../frame/dom.js';
import { setAction } from '../frame/actions.js';
import { isModalOpen, onModalOpen } from '../frame/modals.js';
import { readSetting } from '../frame/settings.js';
import { showToast } from '../frame/toast.js';
import { haversine, calcBearing } from './feature-links.js';
import { statusText, hasPosition, courseFromMove, distanceText, etaText } from './gnss-core.js';
import { startSource, stopSource, serialDevices } from './source.js';
import { showCar, markCarStale, hideCar } from './car.js';
import { buildPanel, showPanel, setPanelStatus, fillRoutes, showGuidance, showFollowButton, showRecording } from './panel.js';
import { startRecording, togglePause, stopRecording, recordFix, recordingTrack, isPaused, onRecordingChange, recoverJournal } from './recording.js';
import { guideRoute, guideTo, stopGuidance, guideFix, navigation, onNavigationChange } from './navigation.js';
import { isHostRuntime } from '../host/runtime.js';

let on = false;
let following = true;
let lastFix = null;
let linkState = 'off';
let hadFix = false;

function settingsNow() {
  const read = (key, fallback) => { try { return readSetting(key); } catch { return fallback; } };
  return { source: read('gnssSource', 'gpsd'), address: read('gpsdAddress', 'localhost:2947'), device: read('gnssDevice', ''), baud: read('gnssBaud', '4800') };
}

function showStatusBar(text) {
  byId('sb-gnss-field').hidden = !on;
  setText('sb-gnss', text);
}

function onFix(fix) {
  if (!on || !fix) return;
  fix.course = courseFromMove(lastFix, fix, { haversine, calcBearing });
  const map = store.map;
  if (hasPosition(fix)) {
    lastFix = fix;
    hadFix = true;
    showCar(map, fix);
    if (following) map.panTo([fix.lat, fix.lon], { animate: false, noMoveStart: true });
    recordFix(fix);
    guideFix(map, fix);
    updateRecording();
  } else {
    markCarStale();
  }
  showStatusBar(statusText(fix));
  // When the fix is on screen: the latency benchmark reads these marks.
  globalThis.requestAnimationFrame?.(() => {
    if (performance.getEntriesByName('gnss-fix-shown').length > 500) performance.clearMarks('gnss-fix-shown');
    performance.mark('gnss-fix-shown', { detail: { hostTime: fix.hostTime ?? null, time: fix.time ?? null } });
  });
}

function onStatus(status) {
  if (!on || !status) return;
  const prev = linkState;
  linkState = status.state;
  let text = status.text;
  if (status.state === 'unreachable' && settingsNow().source === 'gpsd' && isHostRuntime()) {
    text += ' — запустите gpsd или выберите в настройках порт приёмника';
  }
  setPanelStatus(text, status.state);
  if (status.state === 'lost') {
    markCarStale();
    showToast('⚠ Связь с приёмником потеряна');
  } else if ((prev === 'lost' || prev === 'unreachable') && hadFix && (status.state === 'fix' || status.state === 'no-fix')) {
    showToast('✅ Приёмник снова на связи');
  }
  if (status.state !== 'fix') showStatusBar(status.state === 'no-fix' ? 'Нет фикса' : text);
}

function follow(yes) {
  following = yes;
  showFollowButton(on && !yes);
  if (yes && lastFix) store.map.panTo([lastFix.lat, lastFix.lon], { animate: false });
}

function updateRecording() {
  const t = recordingTrack();
  showRecording(!!t, isPaused(), t ? t.points.length : 0);
}

function updateGuidance(info) {
  const nav = navigation();
  if (!nav) {
    showGuidance('');
    fillRoutes(store.routes, null);
    return;
  }
  const of = nav.targets.length > 1 ? ` · взято ${nav.taken.length} из ${nav.targets.length}` : '';
  const target = nav.targets[nav.index];
  showGuidance(info && info.target
    ? `➡ ${info.target.label}: ${distanceText(info.distance)} · ${Math.round(info.bearing)}° · ${etaText(info.seconds)}${of}`
    : `➡ ${target.label}: ждём фикс${of}`);
}

function switchOn() {
  on = true;
  following = true;
  hadFix = false;
  lastFix = null;
  byId('btn-gnss').classList.add('active');
  showPanel(true);
  showFollowButton(false);
  fillRoutes(store.routes, navigation()?.routeId ?? null);
  updateRecording();
  updateGuidance(null);
  showStatusBar('Подключение…');
  startSource(settingsNow(), onFix, onStatus);
}

function switchOff() {
  if (recordingTrack()) stopRecording();
  stopSource();
  stopGuidance();
  hideCar();
  on = false;
  linkState = 'off';
  byId('btn-gnss').classList.remove('active');
  showPanel(false);
  showStatusBar('');
}

const toggleGnss = () => (on ? switchOff() : switchOn());

// The device list of the settings window comes from the host each time it opens.
async function fillDeviceList() {
  const list = byId('gnss-device-list');
  if (!list) return;
  const devices = await serialDevices();
  list.replaceChildren(...devices.map((path) => Object.assign(document.createElement('option'), { value: path })));
}

// After the start-up restore, once: points a crash kept from the saved state come back.
function afterStartup(fn) {
  const root = document.documentElement;
  if (root.dataset.startup === 'done') return fn();
  const seen = new MutationObserver(() => {
    if (root.dataset.startup !== 'done') return;
    seen.disconnect();
    fn();
  });
  seen.observe(root, { attributes: true, attributeFilter: ['data-startup'] });
  return undefined;
}

export function initGnss(map = store.map) {
  buildPanel({
    onFollow: () => follow(true),
    onRecord: () => { startRecording(); updateRecording(); },
    onPause: () => { togglePause(); updateRecording(); },
    onStopRecord: () => { stopRecording(); updateRecording(); },
    onRoute: (id) => {
      const route = store.routes.find((r) => String(r.id) === id);
      if (route) guideRoute(route);
      else stopGuidance();
    },
    onStopGuide: () => stopGuidance(),
  });
  onRecordingChange(updateRecording);
  onNavigationChange(updateGuidance);
  // Only the user's own drag stops following; the follow's own pans start no drag.
  map.on('dragstart', () => { if (on) follow(false); });
  const refillRoutes = () => { if (on) fillRoutes(store.routes, navigation()?.routeId ?? null); };
  bus.on('routes-changed', refillRoutes);
  bus.on('state-applied', refillRoutes);
  setAction('toggleGnss', toggleGnss);
  setAction('guideTo', (wp) => {
    if (!on) switchOn();
    guideTo(wp);
  });
  onModalOpen('modal-settings', () => { fillDeviceList(); });
  // Started while the settings window is open (the feature loads on demand): fill it now.
  if (isModalOpen('modal-settings')) fillDeviceList();
  afterStartup(recoverJournal);
}
