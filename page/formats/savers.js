// Save flows: pick the objects, refuse an empty list with a toast, write the text with the
// format core and offer it through downloadText. Writer E (the files a sync pull writes into
// the working folder) is here too, since it shares the GPX text forms.
import { store } from '../store.js';
import { showToast } from '../frame/toast.js';
import { getActiveSet } from '../waypoints/sets.js';
import { writeWaypointsGpx, writeDataGpx, writeTracksGpx, writeRoutesGpx, planSyncedGpxFiles } from './gpx-write.js';
import { writeWpt, writePlt, writeRte } from './ozi.js';
import { saveTrackFiles } from './plt-files.js';
import { exportFileName } from './names.js';
import { downloadText, hostFilesAvailable } from './open-save.js';
import { downloadOziText } from './ozi-download.js';
import { writeTextFile, mkdir } from '../host/runtime.js';

const GPX_MIME = 'application/gpx+xml';
const OZI_MIME = 'text/plain';

const MSG_NO_WAYPOINTS = 'Нет точек для сохранения';
const MSG_NO_TRACKS = 'Нет треков для сохранения';
const MSG_NO_ROUTES = 'Нет маршрутов для сохранения';

/** The active set and the waypoints a waypoint file holds: its members in their order, or all. */
function waypointsToSave() {
  const set = getActiveSet();
  if (!set) return { set: null, list: store.waypoints.slice() };
  return { set, list: Array.isArray(set.waypoints) ? set.waypoints.slice() : [] };
}

function saveWaypoints(ext, write, mime, offer = downloadText) {
  const { set, list } = waypointsToSave();
  if (!list.length) {
    showToast(MSG_NO_WAYPOINTS);
    return Promise.resolve();
  }
  return offer(exportFileName(set ? set.name : '', ext), mime, write(list));
}

/** Writer A over the active set (all waypoints without a set), named after the set. */
export const saveWaypointsGPX = () => saveWaypoints('gpx', writeWaypointsGpx, GPX_MIME);

/** The waypoint file of the active set. */
export const saveWaypointsWPT = () => saveWaypoints('wpt', writeWpt, OZI_MIME, downloadOziText);

function saveAll(list, refusal, fileName, write, mime, offer = downloadText) {
  if (!list.length) {
    showToast(refusal);
    return Promise.resolve();
  }
  return offer(fileName, mime, write(list));
}

export const saveTracksGPX = () => saveAll(store.tracks, MSG_NO_TRACKS, 'tracks.gpx', writeTracksGpx, GPX_MIME);

/** The track file of the one track, or one file a track when there are several. */
export function saveTracksPLT() {
  const tracks = store.tracks.slice();
  if (tracks.length > 1) return saveTrackFiles(tracks, OZI_MIME);
  return saveAll(tracks, MSG_NO_TRACKS, 'tracks.plt', ([track]) => writePlt(track), OZI_MIME, downloadOziText);
}

export const saveRoutesGPX = () => saveAll(store.routes, MSG_NO_ROUTES, 'routes.gpx', writeRoutesGpx, GPX_MIME);
export const saveRoutesRTE = () => saveAll(store.routes, MSG_NO_ROUTES, 'routes.rte', writeRte, OZI_MIME, downloadOziText);

/** Writer B over a chosen selection; offers "qvl-export.gpx". */
export function saveGPXWithData(waypoints, tracks, routes) {
  return downloadText('qvl-export.gpx', GPX_MIME, writeDataGpx(waypoints, tracks, routes));
}

/**
 * Writer E: after a sync pull, the pulled objects as GPX files in the working folder
 * (waypoints/, tracks/, routes/, gpx/), replacing files of the same name. Nothing without the
 * host or the working folder; a failed write stops the rest and is only logged.
 */
export async function saveSyncedGPXFiles(state, checks) {
  const root = store.appDataPath;
  if (!hostFilesAvailable() || !root) return;
  try {
    const made = new Set();
    for (const file of planSyncedGpxFiles(state, checks)) {
      const folder = file.path.slice(0, file.path.indexOf('/'));
      // The subfolders are made at start-up; one removed since then is made again.
      if (!made.has(folder)) {
        await mkdir(`${root}/${folder}`);
        made.add(folder);
      }
      await writeTextFile(`${root}/${file.path}`, file.text);
    }
  } catch (e) {
    console.error('Failed to save synced GPX files:', e);
  }
}
