// After "Сформировать" the map shows the race: its part of the track and every КП fill the
// map left above the report panel, and the record lists (files, tracks, routes, waypoints)
// lying over it are closed. Closing them loses nothing: their toolbar buttons open them again
// with the same contents. Other windows stay: they hold choices or questions in progress.
import { store } from '../store.js';
import { byId } from '../frame/dom.js';
import { closeModal, isModalOpen } from '../frame/modals.js';
import { rr } from './state.js';
import { raceBounds } from './views-core.js';

const COVERING_WINDOWS = Object.freeze(['modal-files', 'modal-tracks', 'modal-routes', 'modal-wpts']);

// The КП time boxes stand right of and above their points: room for them inside the map.
const PAD_TOP_LEFT = [30, 40];
const PAD_BOTTOM_RIGHT = [140, 30];

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// The race's box on the page, with the room of its labels.
function raceRect(map, bounds) {
  const page = map.getContainer().getBoundingClientRect();
  const nw = map.latLngToContainerPoint(bounds.getNorthWest());
  const se = map.latLngToContainerPoint(bounds.getSouthEast());
  return {
    left: page.left + nw.x - PAD_TOP_LEFT[0],
    top: page.top + nw.y - PAD_TOP_LEFT[1],
    right: page.left + se.x + PAD_BOTTOM_RIGHT[0],
    bottom: page.top + se.y + PAD_BOTTOM_RIGHT[1],
  };
}

/** Fits the map to the race and closes the record lists that cover it. */
export function rrShowRace() {
  const report = rr.data;
  const map = store.map;
  const box = report && map ? raceBounds(report) : null;
  if (!box) return;
  // The panel has just taken its height from the map.
  map.invalidateSize();
  const bounds = globalThis.L.latLngBounds(box);
  map.fitBounds(bounds, { paddingTopLeft: PAD_TOP_LEFT, paddingBottomRight: PAD_BOTTOM_RIGHT, animate: false });
  const area = raceRect(map, bounds);
  for (const id of COVERING_WINDOWS) {
    if (!isModalOpen(id)) continue;
    const win = byId(id)?.querySelector('.modal');
    if (win && overlap(win.getBoundingClientRect(), area)) closeModal(id);
  }
}
