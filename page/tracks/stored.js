// Tracks' stored part as the page registers it (docs/persistence.md): the tracks with their
// lines and point markers.
import { store } from '../store.js';
import { registerStoredPart, partOf } from '../frame/state/stored-parts.js';
import { trackRules } from './stored-rules.js';
import { createTrackFromPoints, removeTrackMapObjects, syncTrackMap } from './tracks.js';
import { endDrawingOfRemovedTrack } from './track-draw.js';
import { stopTrackPlayer } from '../tools/player.js';

// A builder that failed half-way may have appended its record: it goes, with whatever
// map objects it got.
export function dropBrokenRecords(list, lengthBefore, removeMapObjects) {
  for (const broken of list.splice(lengthBefore)) {
    try {
      removeMapObjects(broken);
    } catch {
      // nothing more of it can be taken off the map
    }
  }
}

function applyTracks({ list, counter }, ctx) {
  if (!list.length) return;
  for (const e of list) {
    const before = store.tracks.length;
    try {
      const t = createTrackFromPoints(e.points, e.name, { color: e.color, width: e.width, pointSize: e.pointSize });
      t.id = e.id;
      t.pointsData = e.pointsData;
      t.visible = e.visible;
      t.source = e.source;
      t.syncedAt = e.syncedAt;
      if (!t.visible) syncTrackMap(t);
    } catch (err) {
      console.warn('Track not restored:', err);
      dropBrokenRecords(store.tracks, before, removeTrackMapObjects);
      ctx.skip('tracks');
    }
  }
  store.trackIdCounter = counter;
}

// A drawing ends with its record, and so does the playback.
function clearTracks() {
  stopTrackPlayer();
  for (const t of store.tracks) removeTrackMapObjects(t);
  store.tracks.length = 0;
  store.trackIdCounter = 1;
  store.selectedTrackId = null;
  endDrawingOfRemovedTrack();
}

/** The points of the lines that are shown; one by one, as spreading a long rally log into push() overflows the stack. */
export function pointsOfLines(lines, shown) {
  const points = [];
  for (const line of lines) if (shown(line)) for (const p of line.points || []) points.push(p);
  return points;
}

export function registerTrackPart() {
  registerStoredPart(partOf(trackRules, store, {
    apply: applyTracks,
    clear: clearTracks,
    fit: () => pointsOfLines(store.tracks, (t) => t.visible !== false),
    count: { label: 'Треков', now: () => store.tracks.length }, // a track being drawn counts
  }));
}
