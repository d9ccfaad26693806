// "⏺ Запись": the car's track recorded into an ordinary track record, which the state saves
// like any other (and a save, the race report or sync take as they are). Between two saves
// of the whole state the newest points also go, every JOURNAL_MS, to a small journal in
// local storage; after a crash the start-up puts the points the saved state lacks back.
// The journal holds a fixed number of points, so writing it costs the same at any length.
// Drawing likewise: the track's own line (a canvas path of every point) is brought up to date
// every LINE_SYNC_POINTS points; the points since then are a short line of their own.
import { store, bus } from '../store.js';
import { runAction } from '../frame/actions.js';
import { showToast } from '../frame/toast.js';
import { createTrackFromPoints, trackPointAppended, haversine } from './feature-links.js';
import { recordedPoint, journalWith, missingPoints, parseJournal } from './gnss-core.js';

const JOURNAL_KEY = 'qvl-gnss-journal';
const JOURNAL_MS = 2000;
const LINE_SYNC_POINTS = 30;

let track = null;
let paused = false;
let last = null; // { lat, lng, ms } of the last recorded point
let journal = null;
let journalDirty = false;
let journalTimer = null;
let tail = null; // the short line of the points the track's line does not show yet
let behind = 0; // how many those are
const listeners = new Set();

export const recordingTrack = () => track;
export const isPaused = () => paused;
export const onRecordingChange = (fn) => listeners.add(fn);
const changed = () => { for (const fn of listeners) fn(); };

/** Writes the journal now when it changed (the timer does so every JOURNAL_MS). */
export function flushJournal() {
  if (!journal || !journalDirty) return;
  try {
    globalThis.localStorage.setItem(JOURNAL_KEY, JSON.stringify(journal));
    journalDirty = false;
  } catch (e) {
    console.warn('GPS journal not written:', e);
  }
}

function clearJournal() {
  journal = null;
  journalDirty = false;
  try { globalThis.localStorage.removeItem(JOURNAL_KEY); } catch { /* nothing stored */ }
}

// The track's own line catches up; the short line starts again from its last point.
function syncLine() {
  if (!track || !track.points.length || !store.tracks.includes(track)) return;
  trackPointAppended(track);
  behind = 0;
  const lastPoint = track.points[track.points.length - 1];
  if (tail) tail.setLatLngs([[lastPoint.lat, lastPoint.lng]]);
}

function extendTail(point, L = globalThis.L) {
  if (!tail) {
    // An SVG line of its own: redrawing it never redraws the canvas with the long track.
    tail = L.polyline([], { color: track.color, weight: track.width, opacity: 0.85, interactive: false, renderer: L.svg() });
    if (track.visible && store.map) tail.addTo(store.map);
  }
  tail.addLatLng([point.lat, point.lng]);
}

function dropTail() {
  if (tail) tail.remove();
  tail = null;
  behind = 0;
}

function recordName(now = new Date()) {
  const pad = (n) => String(n).padStart(2, '0');
  return `GPS ${pad(now.getDate())}.${pad(now.getMonth() + 1)} ${pad(now.getHours())}:${pad(now.getMinutes())}`;
}

export function startRecording() {
  if (track) return;
  track = createTrackFromPoints([], recordName());
  track.pointsData = [];
  paused = false;
  last = null;
  journal = { trackId: track.id, name: track.name, active: true, points: [] };
  journalDirty = true;
  flushJournal();
  journalTimer = setInterval(flushJournal, JOURNAL_MS);
  bus.emit('tracks-changed', { track, reason: 'gnss-record' });
  showToast(`⏺ Запись трека «${track.name}»`);
  changed();
}

export function togglePause() {
  if (!track) return;
  paused = !paused;
  syncLine();
  showToast(paused ? '⏸ Запись приостановлена' : '▶ Запись продолжена');
  changed();
}

export function stopRecording() {
  if (!track) return;
  syncLine();
  dropTail();
  const done = track;
  track = null;
  paused = false;
  clearInterval(journalTimer);
  journalTimer = null;
  flushJournal();
  bus.emit('tracks-changed', { track: done, reason: 'gnss-record' });
  showToast(`⏹ Запись остановлена: ${done.points.length} точек`);
  // The journal goes once the whole state holding the track is saved.
  Promise.resolve(runAction('saveState')).then((held) => { if (held !== false) clearJournal(); });
  changed();
}

/** A fix while recording: maybe one more point. */
export function recordFix(fix) {
  if (!track || paused) return;
  if (!store.tracks.includes(track)) { // deleted by the user meanwhile
    dropTail();
    stopRecording();
    return;
  }
  const point = recordedPoint(fix, last, haversine);
  if (!point) return;
  last = { lat: point.lat, lng: point.lng, ms: point.ms };
  track.points.push({ lat: point.lat, lng: point.lng });
  track.pointsData.push(point.data);
  behind += 1;
  if (track.points.length === 1 || behind >= LINE_SYNC_POINTS) syncLine();
  else extendTail(point);
  journal = journalWith(journal, point);
  journalDirty = true;
}

/**
 * After the start-up restore: points of a recording that the saved state lacks (the page
 * ended between two saves) are put back, into its track or, when the track never reached a
 * save, into a new one.
 */
export function recoverJournal() {
  let saved;
  try { saved = parseJournal(globalThis.localStorage.getItem(JOURNAL_KEY)); } catch { saved = null; }
  if (!saved) return;
  let target = store.tracks.find((t) => t.id === saved.trackId && t.name === saved.name) || null;
  if (!target && !saved.active) {
    clearJournal(); // a finished recording the user has since deleted
    return;
  }
  const points = missingPoints(saved, target);
  if (points.length) {
    if (!target) {
      target = createTrackFromPoints([], saved.name);
      target.pointsData = [];
    }
    for (const p of points) {
      const { lat, lng, ...data } = p;
      target.points.push({ lat, lng });
      target.pointsData.push(data);
    }
    trackPointAppended(target);
    bus.emit('tracks-changed', { track: target, reason: 'gnss-record' });
    showToast(`⏺ Запись «${target.name}» восстановлена: ${points.length} точек после последнего сохранения`);
  }
  Promise.resolve(runAction('saveState')).then((held) => { if (held !== false) clearJournal(); });
}
