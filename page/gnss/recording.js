// "⏺ Запись": the car's track recorded into an ordinary track record, which the state saves
// like any other (and a save, the race report or sync take as they are). Between two saves
// of the whole state the newest points also go, every JOURNAL_MS, to a small journal in
// local storage; after a crash the start-up puts the points the saved state lacks back.
// The journal holds a fixed number of points, so writing it costs the same at any length.
import { store, bus } from '../store.js';
import { runAction } from '../frame/actions.js';
import { showToast } from '../frame/toast.js';
import { createTrackFromPoints, trackPointAppended, haversine } from './geodata-links.js';
import { recordedPoint, journalWith, missingPoints, parseJournal } from './gnss-core.js';

export const JOURNAL_KEY = 'qvl-gnss-journal';
const JOURNAL_MS = 2000;

let track = null;
let paused = false;
let last = null; // { lat, lng, ms } of the last recorded point
let journal = null;
let journalDirty = false;
let journalTimer = null;
const listeners = new Set();

export const recordingTrack = () => track;
export const isPaused = () => paused;
export const onRecordingChange = (fn) => listeners.add(fn);
const changed = () => { for (const fn of listeners) fn(); };

function writeJournal() {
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
  writeJournal();
  journalTimer = setInterval(writeJournal, JOURNAL_MS);
  bus.emit('tracks-changed', { track, reason: 'gnss-record' });
  showToast(`⏺ Запись трека «${track.name}»`);
  changed();
}

export function togglePause() {
  if (!track) return;
  paused = !paused;
  showToast(paused ? '⏸ Запись приостановлена' : '▶ Запись продолжена');
  changed();
}

export function stopRecording() {
  if (!track) return;
  const done = track;
  track = null;
  paused = false;
  clearInterval(journalTimer);
  journalTimer = null;
  writeJournal();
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
    stopRecording();
    return;
  }
  const point = recordedPoint(fix, last, haversine);
  if (!point) return;
  last = { lat: point.lat, lng: point.lng, ms: point.ms };
  track.points.push({ lat: point.lat, lng: point.lng });
  track.pointsData.push(point.data);
  trackPointAppended(track);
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
