// Drawing a new track and continuing an existing one, with the drawing panel of the
// tracks window. A drawing stays open (also when the mode is left) until it is finished,
// cancelled or its track deleted; at most one is open.
import { store, bus } from '../store.js';
import { setMode } from '../frame/modes.js';
import { openModal, closeModal } from '../frame/modals.js';
import { showToast } from '../frame/toast.js';
import { h, byId } from '../frame/dom.js';
import { newTrackRecord, undoAddTrackPoint } from '../core/records.js';
import { pushUndo } from '../frame/undo.js';
import { trackLen } from '../core/geo.js';
import { snapshotTrack, restoreTrackSnapshot, appendDrawnPoint, removeLastPoint, trackBuildExtra } from './track-ops.js';
import {
  trackPointAppended, trackPointRemoved, redrawTrack, removeTrackMapObjects, syncTrackMap,
} from './tracks.js';

export const MSG_FINISH_FIRST = 'Сначала завершите текущее рисование трека';

// Each opened drawing gets a number; its undo actions carry it, so that cancelling can
// take them off the stack (they would otherwise remove points of the restored track).
let drawingSeq = 0;
let drawingNo = 0;

const tracksChanged = (reason) => bus.emit('tracks-changed', { reason });

// ---- drawing panel ----

/** The drawing panel's markup (the tracks window puts it at its top). */
export function buildTrackDrawPanel({ onCancel, onFinish }) {
  const cancel = h('button', { className: 'btn-danger', id: 'track-build-cancel' }, '✕ Отмена');
  const finish = h('button', { className: 'btn-primary', id: 'track-build-finish' }, '✓ Готово');
  cancel.addEventListener('click', onCancel);
  finish.addEventListener('click', onFinish);
  const panel = h('div', { id: 'track-build-panel', className: 'trk-build-panel', hidden: true },
    h('div', { className: 'trk-build-caption' }, '✏ Рисование трека'),
    h('div', { className: 'trk-hint' }, 'Кликайте на карту · двойной клик — завершить'),
    h('div', { className: 'trk-build-stats' },
      'Точек: ', h('span', { id: 'track-build-count' }, '0'), ' · ', h('span', { id: 'track-build-len' }, '0.00 км')),
    h('div', { id: 'track-build-extra', className: 'trk-build-extra', hidden: true }),
    h('div', { className: 'trk-btn-row' }, cancel, finish));
  return panel;
}

function showDrawPanel(show) {
  const panel = byId('track-build-panel');
  if (panel) panel.hidden = !show;
}

function hidePropsPanel() {
  const props = byId('track-controls');
  if (props) props.hidden = true;
}

/** Refreshes the drawing panel: count, length, and the duration and speed line. */
export function updateTrackBuildPanel(t) {
  if (!t) return;
  const count = byId('track-build-count');
  const len = byId('track-build-len');
  const extra = byId('track-build-extra');
  if (count) count.textContent = String(t.points.length);
  if (len) len.textContent = trackLen(t).toFixed(2) + ' км';
  if (extra) {
    const text = trackBuildExtra(t);
    extra.textContent = text;
    extra.hidden = text === '';
  }
}

// ---- drawing ----

function openDrawing(track) {
  store.currentTrackDraw = track;
  drawingSeq += 1;
  drawingNo = drawingSeq;
  setMode('track');
  showDrawPanel(true);
  updateTrackBuildPanel(track);
  hidePropsPanel();
  closeModal('modal-tracks');
}

function endDrawing() {
  store.currentTrackDraw = null;
  store.currentTrackSnapshot = null;
  drawingNo = 0;
  showDrawPanel(false);
  setMode('hand');
}

// Takes this drawing's "addTrackPoint" actions off the undo stack.
function dropDrawingUndo(track, no) {
  const stack = store.undoStack;
  for (let i = stack.length - 1; i >= 0; i--) {
    const a = stack[i];
    if (a.type === 'addTrackPoint' && a.track === track && a.drawing === no) stack.splice(i, 1);
  }
}

export function startNewTrack() {
  if (store.currentTrackDraw) {
    openModal('modal-tracks');
    showToast(MSG_FINISH_FIRST);
    return;
  }
  store.currentTrackSnapshot = null;
  const id = store.trackIdCounter;
  store.trackIdCounter += 1;
  const track = newTrackRecord(id, [], null, { isNew: true });
  store.tracks.push(track);
  store.selectedTrackId = id;
  openDrawing(track);
  showToast('✏ Рисование трека — кликайте на карту. Двойной клик — завершить');
}

export function addTrackPoint(latlng) {
  const t = store.currentTrackDraw;
  if (!t || !latlng) return;
  appendDrawnPoint(t, latlng);
  trackPointAppended(t);
  updateTrackBuildPanel(t);
  const action = undoAddTrackPoint(t);
  action.drawing = drawingNo;
  pushUndo(action);
}

export function finishTrackDraw() {
  const t = store.currentTrackDraw;
  if (!t) return;
  if (t.points.length < 2) {
    showToast('⚠ Нужно минимум 2 точки');
    return;
  }
  endDrawing();
  t.isNew = false;
  store.selectedTrackId = t.id;
  tracksChanged('finished');
  openModal('modal-tracks');
  showToast('✓ Трек сохранён: ' + t.name + ' · ' + trackLen(t).toFixed(1) + ' км');
}

export function cancelTrackDraw() {
  const t = store.currentTrackDraw;
  if (!t) return;
  const snapshot = store.currentTrackSnapshot;
  dropDrawingUndo(t, drawingNo);
  if (t.isNew || !snapshot) {
    removeTrackMapObjects(t);
    const i = store.tracks.indexOf(t);
    if (i >= 0) store.tracks.splice(i, 1);
    if (store.selectedTrackId === t.id) store.selectedTrackId = null;
  } else {
    restoreTrackSnapshot(t, snapshot);
    redrawTrack(t);
  }
  endDrawing();
  tracksChanged('cancelled');
  showToast('Рисование трека отменено');
}

/**
 * Continues the selected track: new points go after its last one. On the track that is
 * already the (suspended) drawing it only resumes, keeping the snapshot of its start.
 */
export function continueSelectedTrack() {
  const t = store.tracks.find((x) => x.id === store.selectedTrackId);
  if (!t) return;
  const open = store.currentTrackDraw;
  if (open && open !== t) {
    showToast(MSG_FINISH_FIRST);
    return;
  }
  if (!open) {
    store.currentTrackSnapshot = snapshotTrack(t);
    t.isNew = false;
    // A hidden track is shown: the user sees the line being extended.
    if (!t.visible) {
      t.visible = true;
      syncTrackMap(t);
      tracksChanged('shown');
    }
    openDrawing(t);
  } else {
    const no = drawingNo;
    openDrawing(t);
    drawingNo = no; // a resumed drawing keeps its number: cancel takes all its points back
  }
  showToast('Продолжение трека: кликайте по карте для добавления новых точек');
}

/**
 * Ends the drawing of a track that is deleted or split (no roll-back, no toast): the
 * panel is hidden and the mode becomes "hand". Nothing when the track is not the drawing.
 */
export function endDrawingOf(track) {
  if (!store.currentTrackDraw || store.currentTrackDraw !== track) return;
  endDrawing();
}

// Undo of a drawn point: works on its own track, drawn now or not.
export function undoTrackPoint(action) {
  const t = action && action.track;
  if (!t || !removeLastPoint(t)) return;
  trackPointRemoved(t);
  if (store.currentTrackDraw === t) updateTrackBuildPanel(t);
  tracksChanged('point-undone');
  showToast('↩ Отменено: точка трека');
}

// Replaced data (restore, sync pull): a drawing whose track is gone ends.
export function endDrawingOfRemovedTrack() {
  const t = store.currentTrackDraw;
  if (t && !store.tracks.includes(t)) endDrawing();
}
