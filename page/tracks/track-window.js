// The tracks window: drawing panel, track list with play check boxes, properties panel of
// the selected track and its operations, the player's slot, and the file buttons.
//
// The list is rebuilt on bus 'tracks-changed' (and 'state-applied'); features that change
// tracks (loaders, split) emit it or call updateTrackList() when they are done.
import { store, bus } from '../store.js';
import { openModal, onModalOpen } from '../frame/modals.js';
import { showToast } from '../frame/toast.js';
import { runAction } from '../frame/actions.js';
import { h, byId } from '../frame/dom.js';
import { button, fileFooter } from '../frame/window-buttons.js';
import { syncBadgeHtml, sourceTagHtml } from '../core/badges.js';
import { reverseTrackData, trackListMeta, intInRange } from './track-ops.js';
import { DEFAULT_TRACK_WIDTH, DEFAULT_TRACK_POINT_SIZE } from '../core/records.js';
import { fitToLatLngs } from '../core/fit-view.js';
import { syncTrackMap, redrawTrack, removeTrackMapObjects, trackLine } from './tracks.js';
import {
  buildTrackDrawPanel, startNewTrack, finishTrackDraw, cancelTrackDraw, continueSelectedTrack,
  updateTrackBuildPanel, endDrawingOf,
} from './track-draw.js';
import { trackDrawColor } from '../core/colors.js';

const findTrack = (id) => store.tracks.find((t) => t.id === id) || null;
const selectedTrack = () => findTrack(store.selectedTrackId);

// Ticked play check boxes survive rebuilds of the list.
const ticked = new Set();

/** Ids of the tracks ticked for the player, in list order. */
export const tickedTrackIds = () => store.tracks.filter((t) => ticked.has(t.id)).map((t) => t.id);

const pointSizeLabel = (v) => (Number(v) === 0 ? 'скрыты' : v + 'px');

// ---- building the window ----

function buildControls() {
  const name = h('input', { type: 'text', id: 'track-name-input' });
  const color = h('input', { type: 'color', id: 'track-color-input', value: '#df4a4a' });
  const width = h('input', { type: 'range', id: 'track-width-input', min: '1', max: '8', step: '1', value: String(DEFAULT_TRACK_WIDTH) });
  const widthVal = h('span', { id: 'track-width-val', className: 'range-val' }, DEFAULT_TRACK_WIDTH + 'px');
  const size = h('input', { type: 'range', id: 'track-point-size-input', min: '0', max: '10', step: '1', value: String(DEFAULT_TRACK_POINT_SIZE) });
  const sizeVal = h('span', { id: 'track-point-size-val', className: 'range-val' }, pointSizeLabel(DEFAULT_TRACK_POINT_SIZE));
  width.addEventListener('input', () => { widthVal.textContent = width.value + 'px'; });
  size.addEventListener('input', () => { sizeVal.textContent = pointSizeLabel(size.value); });
  const row = (label, forId, ...control) => h('div', { className: 'trk-form-row' }, h('label', { for: forId }, label), h('div', { className: 'trk-form-control' }, ...control));
  return h('div', { id: 'track-controls', className: 'trk-controls', hidden: true },
    row('Название', 'track-name-input', name),
    row('Цвет', 'track-color-input', color),
    row('Толщина', 'track-width-input', width, widthVal),
    row('Точки', 'track-point-size-input', size, sizeVal),
    h('div', { className: 'trk-btn-row' },
      button('track-delete-btn', 'btn-danger', '🗑 Удалить трек', deleteSelectedTrack),
      button('track-apply-btn', 'btn-primary', '✓ Применить', applyTrackProps)),
    h('div', { className: 'trk-btn-row' },
      button('track-center-btn', 'btn-secondary', '🎯 Центрировать', centerSelectedTrack),
      button('track-reverse-btn', 'btn-secondary', '⇄ Развернуть', reverseSelectedTrack),
      button('track-continue-btn', 'btn-secondary', '➕ Продолжить', continueSelectedTrack)));
}

function buildWindow(body) {
  body.replaceChildren(
    buildTrackDrawPanel({ onCancel: cancelTrackDraw, onFinish: finishTrackDraw }),
    h('div', { id: 'track-list', className: 'trk-list' }),
    buildControls(),
    // The player (a later feature) puts its panel here.
    h('div', { id: 'track-player-slot' }),
    h('div', { className: 'trk-btn-row trk-main-buttons' },
      button('track-rr-btn', 'btn-secondary', 'Race Report', () => runAction('rrOpenDialog')),
      button('track-new-btn', 'btn-primary', '+ Новый трек', startNewTrack)),
    fileFooter(
      [{ id: 'track-save-plt', text: '💾 .plt', action: 'saveTracksPLT' },
        { id: 'track-save-gpx', text: '💾 .gpx', action: 'saveTracksGPX' }],
      [{ id: 'track-load-plt', text: '📥 .plt', action: 'loadPLT' },
        { id: 'track-load-gpx', text: '📥 .gpx', action: 'loadGPXTracks' }]));
}

// ---- the list ----

const noSelect = (el) => el.addEventListener('click', (e) => e.stopPropagation());

function trackRow(t) {
  const cb = h('input', { type: 'checkbox', className: 'track-play-cb', value: String(t.id), title: 'Выбрать для плеера', dataset: { trackId: String(t.id) } });
  cb.checked = ticked.has(t.id);
  cb.style.accentColor = trackDrawColor(t);
  cb.addEventListener('change', () => (cb.checked ? ticked.add(t.id) : ticked.delete(t.id)));
  noSelect(cb);

  const bar = h('div', { className: 'trk-vis-bar', title: 'Скрыть/показать' }, t.visible ? '👁' : '○');
  bar.style.backgroundColor = trackDrawColor(t);
  bar.addEventListener('click', (e) => {
    e.stopPropagation();
    toggleTrackVisible(t.id);
  });

  const name = h('input', { type: 'text', className: 'trk-name-field', value: t.name, title: t.name });
  name.value = t.name;
  name.addEventListener('change', () => renameTrack(t.id, name.value));
  noSelect(name);

  const nameLine = h('div', { className: 'trk-name-line' }, name);
  nameLine.insertAdjacentHTML('beforeend', syncBadgeHtml(t));
  const meta = h('div', { className: 'trk-meta' }, trackListMeta(t));
  const source = sourceTagHtml(t, 'font-size:10px;color:#7a9aba');
  if (source) {
    meta.append(' · ');
    meta.insertAdjacentHTML('beforeend', source);
  }

  const row = h('div', { className: 'trk-row' + (t.id === store.selectedTrackId ? ' selected' : ''), dataset: { trackId: String(t.id) } },
    cb, bar, h('div', { className: 'trk-row-text' }, nameLine, meta));
  row.addEventListener('click', () => selectTrackById(t.id));
  return row;
}

// Set while the list was rebuilt in the running task: opening the window right after a
// change (a loader adds tracks, then opens the window) then needs no second rebuild.
let builtThisTask = false;

/** Rebuilds the track list in the order of the tracks. */
export function updateTrackList() {
  const list = byId('track-list');
  if (!list) return;
  if (!builtThisTask) {
    builtThisTask = true;
    queueMicrotask(() => { builtThisTask = false; });
  }
  for (const id of [...ticked]) if (!findTrack(id)) ticked.delete(id);
  if (!store.tracks.length) {
    list.replaceChildren(h('div', { className: 'trk-empty' }, 'Треков нет. Нажмите «+ Новый трек»'));
    return;
  }
  const frag = document.createDocumentFragment();
  for (const t of store.tracks) frag.appendChild(trackRow(t));
  list.replaceChildren(frag);
}

// ---- selection and properties ----

function fillControls(t) {
  byId('track-name-input').value = t.name;
  byId('track-color-input').value = t.color;
  byId('track-width-input').value = String(t.width);
  byId('track-width-val').textContent = t.width + 'px';
  byId('track-point-size-input').value = String(t.pointSize);
  byId('track-point-size-val').textContent = pointSizeLabel(t.pointSize);
}

function hideControls() {
  const c = byId('track-controls');
  if (c) c.hidden = true;
}

export function selectTrackById(id) {
  store.selectedTrackId = id;
  const t = findTrack(id);
  if (!t) return;
  fillControls(t);
  byId('track-controls').hidden = false;
  updateTrackList();
}

export function applyTrackProps() {
  const t = selectedTrack();
  if (!t) return;
  const name = byId('track-name-input').value;
  if (name !== '') t.name = name;
  t.color = byId('track-color-input').value || t.color;
  t.width = intInRange(byId('track-width-input').value, 1, 8, t.width);
  t.pointSize = intInRange(byId('track-point-size-input').value, 0, 10, t.pointSize);
  syncTrackMap(t);
  bus.emit('tracks-changed', { reason: 'props' });
  showToast('✓ Свойства обновлены');
}

export function centerSelectedTrack() {
  const t = selectedTrack();
  if (!t || !t.points.length) return;
  fitToLatLngs(t.points);
  showToast('Переход к треку: ' + t.name);
}

export function reverseSelectedTrack() {
  const t = selectedTrack();
  if (!t || t.points.length < 2) return;
  reverseTrackData(t);
  redrawTrack(t);
  if (store.currentTrackDraw === t) updateTrackBuildPanel(t);
  bus.emit('tracks-changed', { reason: 'reversed' });
  showToast('Трек развёрнут');
}

/** Removes a track with its map objects; ends its drawing first. No toast. */
export function removeTrack(t) {
  endDrawingOf(t);
  removeTrackMapObjects(t);
  const i = store.tracks.indexOf(t);
  if (i >= 0) store.tracks.splice(i, 1);
  if (store.selectedTrackId === t.id) {
    store.selectedTrackId = null;
    hideControls();
  }
}

export function deleteSelectedTrack() {
  const t = selectedTrack();
  if (!t) return;
  removeTrack(t);
  store.selectedTrackId = null;
  hideControls();
  bus.emit('tracks-changed', { reason: 'deleted' });
  showToast('Трек удалён');
}

export function toggleTrackVisible(id) {
  const t = findTrack(id);
  if (!t || !trackLine(t)) return;
  if (store.currentTrackDraw === t) {
    showToast('Сначала завершите редактирование трека');
    return;
  }
  t.visible = !t.visible;
  syncTrackMap(t);
  bus.emit('tracks-changed', { reason: 'visibility' });
}

export function renameTrack(id, newName) {
  const t = findTrack(id);
  if (!t) return;
  const name = String(newName ?? '').trim();
  if (name !== '') t.name = name;
  // The list is not rebuilt here: a rebuild while the pointer is on its way to another
  // row would swallow that click. The field and the properties panel show the name.
  const field = byId('track-list')?.querySelector(`.trk-row[data-track-id="${t.id}"] .trk-name-field`);
  if (field) field.value = t.name;
  if (store.selectedTrackId === t.id && byId('track-name-input')) byId('track-name-input').value = t.name;
  bus.emit('tracks-renamed', { track: t });
  showToast('Трек переименован: ' + t.name);
}

// A click on a line or point marker (tracks.js): select the track and open the window.
function onTrackClicked(track) {
  selectTrackById(track.id);
  openModal('modal-tracks');
}

// Replaced data: a selection naming no track ends, and the list shows the new tracks.
function onStateApplied() {
  if (!selectedTrack()) {
    store.selectedTrackId = null;
    hideControls();
  }
  updateTrackList();
}

export function initTrackWindow() {
  const body = byId('modal-tracks-body');
  if (!body) return;
  buildWindow(body);
  updateTrackList();
  bus.on('tracks-changed', () => {
    if (!selectedTrack()) hideControls();
    updateTrackList();
  });
  bus.on('state-applied', onStateApplied);
  bus.on('track-clicked', onTrackClicked);
  onModalOpen('modal-tracks', () => {
    if (!builtThisTask) updateTrackList();
  });
}
