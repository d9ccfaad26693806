// The file buttons of the waypoint, track and route windows run named actions (setAction of
// the frame). A save action writes and offers the file; an open action lets the user choose a
// file and hands its text to the loader of the same name:
//
//   saveWaypointsWPT  saveWaypointsGPX  loadWPT  loadGPXFile      (waypoints window)
//   saveTracksPLT     saveTracksGPX     loadPLT  loadGPXTracks    (tracks window)
//   saveRoutesRTE     saveRoutesGPX     loadRTE  loadGPXRoutes    (routes window)
//
// showSaveGPXDialog (Ctrl+S) is set by files-window.js.
import { setAction } from '../frame/actions.js';
import { openFile } from './open-save.js';
import { registerGpxFilePart } from './stored.js';
import {
  loadGPXFile, loadGPXTracks, loadGPXRoutes, loadWPT, loadPLT, loadRTE,
} from './loaders.js';
import {
  saveWaypointsWPT, saveWaypointsGPX, saveTracksPLT, saveTracksGPX, saveRoutesRTE, saveRoutesGPX,
} from './savers.js';

const GPX_ACCEPT = '.gpx,.GPX';

// The loaders take no options here: the windows' buttons are never silent.
const opener = (accept, loader) => () => openFile(accept, (text, name) => loader(text, name));

export const openActions = Object.freeze({
  loadWPT: opener('.wpt', loadWPT),
  loadGPXFile: opener(GPX_ACCEPT, loadGPXFile),
  loadPLT: opener('.plt', loadPLT),
  loadGPXTracks: opener(GPX_ACCEPT, loadGPXTracks),
  loadRTE: opener('.rte', loadRTE),
  loadGPXRoutes: opener(GPX_ACCEPT, loadGPXRoutes),
});

export const saveActions = Object.freeze({
  saveWaypointsWPT, saveWaypointsGPX, saveTracksPLT, saveTracksGPX, saveRoutesRTE, saveRoutesGPX,
});

export function initFileActions() {
  registerGpxFilePart();
  for (const [name, fn] of Object.entries({ ...saveActions, ...openActions })) setAction(name, fn);
}
