// The track player: for each track ticked in the track list a marker runs along its
// points, one point per step, all at once, at 1x to 50x. Each player has its own timer;
// a step only moves its one marker. The step reads the track's current point list, so
// edits during playback show at the next step; a deleted track's player goes at its
// next step. Its panel sits in the tracks window.
import { store } from '../store.js';
import { h, byId } from '../frame/dom.js';
import { showToast } from '../frame/toast.js';
import { tickedTrackIds } from '../tracks/track-window.js';
import { speedFactor, playerIntervalMs, MIN_SPEED, MAX_SPEED } from './player-core.js';
import { trackDrawColor } from '../core/colors.js';

/** Running, paused and finished players: { trackId, marker, pointIdx, intervalId, paused }. */
export const trackPlayers = [];

const L_ = () => globalThis.L;
const findTrack = (id) => store.tracks.find((t) => t.id === id) || null;

/** The speed factor on the slider now (1 when there is none or it is not a number). */
const currentSpeed = () => speedFactor(byId('track-speed')?.value);

// The moving marker: "🔺" in the track's colour, centred on its point.
function playerIcon(color) {
  const el = document.createElement('div');
  el.className = 'trk-player-glyph';
  el.textContent = '🔺';
  el.style.color = color;
  return L_().divIcon({ className: '', html: el, iconSize: [20, 20], iconAnchor: [10, 10] });
}

function startTimer(player, speed) {
  player.intervalId = setInterval(() => advancePlayer(player), playerIntervalMs(speed));
}

function stopTimer(player) {
  if (player.intervalId != null) clearInterval(player.intervalId);
  player.intervalId = null;
}

/** Removes one player: its timer stops, its marker leaves the map, it leaves the list. */
export function removePlayer(player) {
  stopTimer(player);
  player.marker.remove();
  const i = trackPlayers.indexOf(player);
  if (i >= 0) trackPlayers.splice(i, 1);
}

/** One step of one player. */
export function advancePlayer(player) {
  const track = findTrack(player.trackId);
  if (!track) {
    removePlayer(player);
    return;
  }
  player.pointIdx += 1;
  if (player.pointIdx >= track.points.length) {
    stopTimer(player);
    showToast('✓ Трек "' + track.name + '" завершён');
    return;
  }
  const p = track.points[player.pointIdx];
  player.marker.setLatLng([p.lat, p.lng]);
}

/** Removes every player. No toast. */
export function stopTrackPlayer() {
  for (const player of [...trackPlayers]) removePlayer(player);
}

/** Pauses every running player; the toast also when nothing was playing. */
export function pauseTrackPlayer() {
  for (const player of trackPlayers) {
    if (player.intervalId == null) continue;
    stopTimer(player);
    player.paused = true;
  }
  showToast('⏸ Пауза');
}

/** Resumes every paused player at the slider's speed, from where it stood. */
export function resumeTrackPlayers() {
  const speed = currentSpeed();
  for (const player of trackPlayers) {
    if (!player.paused || player.intervalId != null) continue;
    player.paused = false;
    startTimer(player, speed);
  }
}

/** "▶ Старт": resumes paused players, or starts a player for each ticked track. */
export function playSelectedTracks() {
  if (trackPlayers.some((p) => p.paused)) {
    resumeTrackPlayers();
    showToast('▶ Продолжение');
    return;
  }
  stopTrackPlayer();
  const ids = tickedTrackIds();
  if (!ids.length) {
    showToast('Отметьте треки для воспроизведения');
    return;
  }
  const map = store.map;
  const speed = currentSpeed();
  for (const id of ids) {
    const track = findTrack(id);
    if (!track || track.points.length < 2 || !map) continue;
    const first = track.points[0];
    const marker = L_().marker([first.lat, first.lng], {
      icon: playerIcon(trackDrawColor(track)), interactive: false, keyboard: false, zIndexOffset: 1000,
    }).addTo(map);
    const player = { trackId: id, marker, pointIdx: 0, intervalId: null, paused: false };
    startTimer(player, speed);
    trackPlayers.push(player);
  }
  showToast('▶ Воспроизведение ' + trackPlayers.length + ' треков');
}

/** A new slider value: its label, and running players take the new pace at once. */
export function onTrackSpeedChange(val) {
  const label = byId('track-speed-val');
  if (label) label.textContent = val + 'x';
  const speed = speedFactor(val);
  for (const player of trackPlayers) {
    if (player.intervalId == null) continue;
    stopTimer(player);
    startTimer(player, speed);
  }
}

function button(id, className, text, fn) {
  const b = h('button', { id, className }, text);
  b.addEventListener('click', fn);
  return b;
}

/** The player panel of the tracks window. */
export function buildTrackPlayerPanel() {
  const slider = h('input', {
    type: 'range', id: 'track-speed', min: String(MIN_SPEED), max: String(MAX_SPEED), step: '1', value: '1',
  });
  slider.addEventListener('input', () => onTrackSpeedChange(slider.value));
  return h('div', { id: 'track-player-panel', className: 'trk-player-panel' },
    h('div', { className: 'trk-player-caption' }, '▶ Плеер треков'),
    h('div', { className: 'trk-btn-row' },
      button('track-player-start', 'btn-primary', '▶ Старт', playSelectedTracks),
      button('track-player-pause', 'btn-secondary', '⏸ Пауза', pauseTrackPlayer),
      button('track-player-stop', 'btn-danger', '⏹ Стоп', stopTrackPlayer)),
    h('div', { className: 'trk-player-speed' },
      h('label', { for: 'track-speed' }, 'Скорость:'), slider, h('span', { id: 'track-speed-val', className: 'range-val' }, '1x')),
    h('div', { className: 'trk-hint' }, 'отметьте треки чекбоксами для воспроизведения'));
}

/** Puts the player panel into its place in the tracks window. */
export function initTrackPlayer() {
  const slot = byId('track-player-slot');
  if (!slot) {
    console.error('Track player: the tracks window has no place for the player panel');
    return;
  }
  slot.replaceChildren(buildTrackPlayerPanel());
}
