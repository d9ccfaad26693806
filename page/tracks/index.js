// Start-up of tracks: their window, the toolbar action, the map click and double click of
// mode "track", the undo of a drawn point, and the end of a drawing whose track a stored
// state removed.
import { bus } from '../store.js';
import { setAction } from '../frame/actions.js';
import { onMapClick, onMapDblClick } from '../frame/modes.js';
import { registerUndoHandler } from '../frame/undo.js';
import { onLeafletMarker } from '../core/marker-target.js';
import { initTrackWindow } from './track-window.js';
import { registerTrackPart } from './stored.js';
import { startNewTrack, addTrackPoint, finishTrackDraw, undoTrackPoint, endDrawingOfRemovedTrack } from './track-draw.js';

export function initTracks() {
  registerTrackPart();
  initTrackWindow();
  setAction('startNewTrack', startNewTrack);
  onMapClick('track', (e) => addTrackPoint(e.latlng));
  onMapDblClick('track', (e) => { if (!onLeafletMarker(e)) finishTrackDraw(); });
  registerUndoHandler('addTrackPoint', undoTrackPoint);
  bus.on('state-applied', endDrawingOfRemovedTrack);
}
