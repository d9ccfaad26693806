// Loaders: the text of a chosen or dropped file in, records on the map out. The format core
// (gpx-read.js, ozi.js) turns the text into drafts; the loaders add them through the same
// operations as drawing does (addWaypoint, createTrackFromPoints, createRouteFromPoints),
// then open the windows and report the counts.
//
//   loadGPXWaypoints / loadGPXTracks / loadGPXRoutes (text, fileName, { silent })  -> count
//   loadGPXFile (text, fileName)   all three kinds, the file kept as an ImportedGpxFile
//   loadWPT / loadPLT / loadRTE (text, fileName)                                   -> count
import { store, bus } from '../store.js';
import { openModal } from '../frame/modals.js';
import { showToast } from '../frame/toast.js';
import { readSetting } from '../frame/settings.js';
import { newImportedGpxFileRecord } from '../core/records.js';
import { addWaypoint, fitToLatLngs } from '../waypoints/waypoints.js';
import { createWaypointSet } from '../waypoints/sets.js';
import { createTrackFromPoints } from '../tracks/tracks.js';
import { createRouteFromPoints } from '../routes/routes.js';
import { parseGpx } from './gpx-read.js';
import { parseWpt, parsePlt, parseRte } from './ozi.js';
import { fileBaseName } from './names.js';

// ---- shared steps ----

// The waypoint defaults of the settings window, read at the moment of loading.
function waypointDefaults() {
  return { defaultColor: readSetting('colorWpt'), defaultRadius: readSetting('defaultRadius') };
}

// A file may write a coordinate as "1e999"; the map cannot place an infinite one, so such a
// point counts as one without coordinates.
const placeable = (p) => Number.isFinite(p.lat) && Number.isFinite(p.lng);

/** Drops the points that cannot be placed, together with their data or labels. */
function placeablePoints(draft, companion) {
  if (draft.points.every(placeable)) return draft;
  const keep = draft.points.map(placeable);
  const out = { ...draft, points: draft.points.filter((_, i) => keep[i]) };
  if (Array.isArray(draft[companion])) out[companion] = draft[companion].filter((_, i) => keep[i]);
  return out;
}

const textOf = (value) => (value == null ? '' : String(value));
const allPoints = (records) => records.flatMap((r) => r.points);

function addWaypointDrafts(drafts) {
  const added = [];
  for (const d of drafts) {
    if (!placeable(d)) continue;
    const extra = { desc: d.desc, icon: d.icon, color: d.color, radius: d.radius, ele: d.ele, time: d.time, silent: true };
    added.push(addWaypoint({ lat: d.lat, lng: d.lng }, d.name, extra));
  }
  return added;
}

const usableDrafts = (drafts, companion) =>
  drafts.map((raw) => placeablePoints(raw, companion)).filter((d) => d.points.length >= 2);

// With `fit`, the view is fitted to the new lines before they exist: each point is then
// projected once, at the final zoom, instead of once before and once after the fit.
function addTrackDrafts(drafts, fit) {
  const usable = usableDrafts(drafts, 'pointsData');
  if (fit) fitToLatLngs(allPoints(usable));
  const added = [];
  for (const d of usable) {
    const track = createTrackFromPoints(d.points, d.name, d.color ? { color: d.color } : {});
    if (Array.isArray(d.pointsData)) track.pointsData = d.pointsData;
    added.push(track);
  }
  if (added.length) bus.emit('tracks-changed');
  return added;
}

function addRouteDrafts(drafts, fit) {
  const usable = usableDrafts(drafts, 'labels');
  if (fit) fitToLatLngs(allPoints(usable));
  const added = [];
  for (const d of usable) {
    added.push(createRouteFromPoints(d.points, d.name, d.labels));
  }
  if (added.length) bus.emit('routes-changed');
  return added;
}

function reportLoaded(count, what, fileName) {
  showToast('✓ Загружено ' + count + ' ' + what + ' из ' + textOf(fileName));
}

// ---- GPX ----

// What each GPX loader does with a parsed file; the combined loader parses only once.
function gpxWaypoints(parsed, fileName, silent) {
  if (!parsed.hasWaypoints) {
    if (!silent) reportLoaded(0, 'точек', fileName);
    return [];
  }
  createWaypointSet(fileBaseName(fileName, 'GPX'));
  const added = addWaypointDrafts(parsed.waypoints);
  if (!silent) {
    reportLoaded(added.length, 'точек', fileName);
    if (added.length) {
      openModal('modal-wpts');
      fitToLatLngs(added.map((w) => ({ lat: w.lat, lng: w.lng })));
    }
  }
  return added;
}

function gpxTracks(parsed, fileName, silent) {
  const added = addTrackDrafts(parsed.tracks, !silent);
  // The list is refreshed also when silent and when nothing was added.
  if (!added.length) bus.emit('tracks-changed');
  if (!silent) {
    reportLoaded(added.length, 'треков', fileName);
    if (added.length) openModal('modal-tracks');
  }
  return added;
}

function gpxRoutes(parsed, fileName, silent) {
  const added = addRouteDrafts(parsed.routes, !silent);
  if (!added.length) bus.emit('routes-changed');
  if (!silent) {
    reportLoaded(added.length, 'маршрутов', fileName);
    if (added.length) openModal('modal-routes');
  }
  return added;
}

const parseGpxText = (text) => parseGpx(textOf(text), waypointDefaults());

/** Adds the waypoints of a GPX text in a new set named after the file; returns their number. */
export function loadGPXWaypoints(text, fileName, options = {}) {
  return gpxWaypoints(parseGpxText(text), fileName, !!options?.silent).length;
}

/** Adds the tracks of a GPX text, with their point data; returns their number. */
export function loadGPXTracks(text, fileName, options = {}) {
  return gpxTracks(parseGpxText(text), fileName, !!options?.silent).length;
}

/** Adds the routes of a GPX text; returns their number. */
export function loadGPXRoutes(text, fileName, options = {}) {
  return gpxRoutes(parseGpxText(text), fileName, !!options?.silent).length;
}

/**
 * The combined loader: waypoints, tracks and routes of a GPX text; the window of each kind
 * added opens, the map stays where it is, and the text is kept as an ImportedGpxFile.
 */
export function loadGPXFile(text, fileName) {
  const parsed = parseGpxText(text);
  const wpts = gpxWaypoints(parsed, fileName, true).length;
  const trks = gpxTracks(parsed, fileName, true).length;
  const rtes = gpxRoutes(parsed, fileName, true).length;
  if (wpts) openModal('modal-wpts');
  if (trks) openModal('modal-tracks');
  if (rtes) openModal('modal-routes');
  store.importedGpxFiles.push(newImportedGpxFileRecord(fileName, text, new Date()));
  showToast(`✓ GPX: ${wpts} точек, ${trks} треков, ${rtes} маршрутов — ${textOf(fileName)}`);
  return { waypoints: wpts, tracks: trks, routes: rtes };
}

// ---- OziExplorer ----

/** Adds the waypoints of a WPT text in a new set named after the file; returns their number. */
export function loadWPT(text, fileName) {
  createWaypointSet(fileBaseName(fileName, 'Импорт'));
  const added = addWaypointDrafts(parseWpt(textOf(text), waypointDefaults()).waypoints);
  reportLoaded(added.length, 'точек', fileName);
  if (added.length) {
    openModal('modal-wpts');
    fitToLatLngs(added.map((w) => ({ lat: w.lat, lng: w.lng })));
  }
  return added.length;
}

/** Adds the tracks of a PLT text; returns their number. */
export function loadPLT(text, fileName) {
  const added = addTrackDrafts(parsePlt(textOf(text), textOf(fileName)).tracks, true);
  if (!added.length) bus.emit('tracks-changed');
  reportLoaded(added.length, 'треков', fileName);
  if (added.length) openModal('modal-tracks');
  return added.length;
}

/** Adds the routes of an RTE text; returns their number. */
export function loadRTE(text, fileName) {
  const added = addRouteDrafts(parseRte(textOf(text)).routes, true);
  if (!added.length) bus.emit('routes-changed');
  reportLoaded(added.length, 'маршрутов', fileName);
  if (added.length) openModal('modal-routes');
  return added.length;
}
