// GPX 1.1 writers. Each returns the whole file text; choosing the objects, refusing empty
// lists and offering or writing the file belong to the callers.
//
//   writeWaypointsGpx   waypoints of one set, indented            (saveWaypointsGPX)
//   writeDataGpx        chosen waypoints, routes and tracks       (saveGPXWithData)
//   writeTracksGpx      all tracks on one line                    (saveTracksGPX)
//   writeRoutesGpx      all routes on one line                    (saveRoutesGPX)
//   writeSynced*Gpx     one set, track or route after a sync pull (saveSyncedGPXFiles)
//   planSyncedGpxFiles  every file a sync pull writes, as {path, text}

import { escapeXml } from '../core/text.js';
import { routeLabel, DEFAULT_WAYPOINT_COLOR } from '../core/records.js';
import { DEFAULT_ICON } from '../core/symbols.js';
import { fixed6, finiteOrNull } from './numbers.js';
import { syncedFileBase, keptGpxFileName, distinctPaths } from './names.js';
import { wellFormedText } from './file-text.js';

const GPX_NS = 'http://www.topografix.com/GPX/1/1';
// Our own extension elements (colour, radius, origin, sync time). The URI only names the
// namespace; nothing is ever fetched from it. Readers find the elements by local name.
export const QVL_NS = 'http://kestrune.app/gpx/ext';

// Colour written for a track or route that has none.
const FALLBACK_LINE_COLOR = '#4a8adf';

const DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>';
const ROOT_FULL = `<gpx version="1.1" creator="QVL" xmlns="${GPX_NS}" xmlns:qvl="${QVL_NS}">`;
const ROOT_TRACKS = `<gpx version="1.1" creator="QVL" xmlns:qvl="${QVL_NS}">`;
const ROOT_ROUTES = '<gpx version="1.1" creator="QVL">';
const ROOT_SYNCED = `<gpx version="1.1" creator="QVL-Sync" xmlns:qvl="${QVL_NS}">`;
const END = '</gpx>';

// Characters that XML 1.0 cannot carry at all, not even as references. A name holding one
// would make the whole file unreadable, so they are left out; so are half characters (lone
// surrogates), as by every writer.
const NOT_XML_CHAR = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;

const textOf = (value) => (value == null ? '' : String(value));
const xmlSafe = (value) => wellFormedText(value).replace(NOT_XML_CHAR, '');

// A carriage return would turn into a line feed on reading; as a reference it survives.
/** Element text for writers A to D: all five XML escapes. */
const esc = (value) => escapeXml(xmlSafe(value)).replace(/\r/g, '&#13;');

const SYNC_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
/** Element text for the sync writer: the apostrophe stays as it is. */
const escSync = (value) => xmlSafe(value).replace(/[&<>"]/g, (ch) => SYNC_ESCAPES[ch]).replace(/\r/g, '&#13;');

// ---- elements as lists of [depth, text] lines; the layout joins them ----

const el = (depth, name, text) => [depth, `<${name}>${text}</${name}>`];
const latLon = (p) => `lat="${fixed6(p.lat)}" lon="${fixed6(p.lng)}"`;

/** Elevation in metres with one decimal; null when it is not a number. */
function eleText(value) {
  const ele = finiteOrNull(value);
  return ele === null ? null : ele.toFixed(1);
}

/** Radius in its shortest decimal form; missing or not a number is 0. */
const radiusText = (radius) => String(finiteOrNull(radius) ?? 0);

function waypointLines(wp, sync) {
  const e = sync ? escSync : esc;
  const lines = [[1, `<wpt ${latLon(wp)}>`]];
  // ele and time stand before name: GPX 1.1 orders a waypoint's children so.
  const ele = eleText(wp.ele);
  if (ele !== null) lines.push(el(2, 'ele', ele));
  if (textOf(wp.time) !== '') lines.push(el(2, 'time', e(wp.time)));
  lines.push(el(2, 'name', e(wp.name)));
  if (textOf(wp.desc) !== '') lines.push(el(2, 'desc', e(wp.desc)));
  lines.push(el(2, 'sym', e(textOf(wp.icon) || DEFAULT_ICON)));
  lines.push([2, '<extensions>']);
  if (sync) {
    lines.push(el(3, 'qvl:color', e(wp.color)));
    const r = finiteOrNull(wp.radius);
    if (r !== null && r !== 0) lines.push(el(3, 'qvl:radius', String(r)));
    pushOrigin(lines, wp, 3);
  } else {
    lines.push(el(3, 'qvl:color', e(textOf(wp.color) || DEFAULT_WAYPOINT_COLOR)));
    lines.push(el(3, 'qvl:radius', radiusText(wp.radius)));
  }
  lines.push([2, '</extensions>'], [1, '</wpt>']);
  return lines;
}

function pushOrigin(lines, record, depth) {
  if (textOf(record.source) !== '') lines.push(el(depth, 'qvl:source', escSync(record.source)));
  if (textOf(record.syncedAt) !== '') lines.push(el(depth, 'qvl:syncedAt', escSync(record.syncedAt)));
}

function trackPointText(point, data, e) {
  let inner = '';
  if (data) {
    const ele = eleText(data.ele);
    if (ele !== null) inner += `<ele>${ele}</ele>`;
    if (textOf(data.time) !== '') inner += `<time>${e(data.time)}</time>`;
  }
  return `<trkpt ${latLon(point)}>${inner}</trkpt>`;
}

/** options: colour (write the colour extension), sync (writer E's escaping and origin). */
function trackLines(track, { colour, sync }) {
  const e = sync ? escSync : esc;
  const lines = [[1, '<trk>'], el(2, 'name', e(track.name))];
  if (colour) {
    lines.push([2, '<extensions>'], el(3, 'qvl:color', e(textOf(track.color) || FALLBACK_LINE_COLOR)));
    if (sync) pushOrigin(lines, track, 3);
    lines.push([2, '</extensions>']);
  }
  lines.push([2, '<trkseg>']);
  const points = Array.isArray(track.points) ? track.points : [];
  const data = Array.isArray(track.pointsData) ? track.pointsData : [];
  for (let i = 0; i < points.length; i++) lines.push([3, trackPointText(points[i], data[i], e)]);
  lines.push([2, '</trkseg>'], [1, '</trk>']);
  return lines;
}

function routeLines(route, sync) {
  const e = sync ? escSync : esc;
  const lines = [[1, '<rte>'], el(2, 'name', e(route.name))];
  if (sync) {
    lines.push([2, '<extensions>'], el(3, 'qvl:color', e(textOf(route.color) || FALLBACK_LINE_COLOR)));
    pushOrigin(lines, route, 3);
    lines.push([2, '</extensions>']);
  }
  const points = Array.isArray(route.points) ? route.points : [];
  points.forEach((p, i) => {
    let name;
    if (sync) {
      const label = Array.isArray(route.labels) ? textOf(route.labels[i]) : '';
      name = label === '' ? '' : `<name>${e(label)}</name>`;
    } else {
      name = `<name>${e(routeLabel(route, i))}</name>`;
    }
    lines.push([2, `<rtept ${latLon(p)}>${name}</rtept>`]);
  });
  lines.push([1, '</rte>']);
  return lines;
}

const indented = (lines) => lines.map(([depth, text]) => '  '.repeat(depth) + text + '\n').join('');
const flat = (lines) => lines.map((line) => line[1]).join('');
const list = (value) => (Array.isArray(value) ? value : []);

// ---- writers ----

/** Writer A: the waypoints of one set, one element per line, indented by two spaces. */
export function writeWaypointsGpx(waypoints) {
  const body = list(waypoints).map((wp) => indented(waypointLines(wp, false))).join('');
  return `${DECLARATION}\n${ROOT_FULL}\n${body}${END}`;
}

/**
 * Writer B: each waypoint on a line of its own, then all routes and tracks on one line.
 * Routes stand before tracks because the GPX 1.1 schema orders them so (wpt, rte, trk);
 * a file with tracks before routes is refused by validating readers.
 */
export function writeDataGpx(waypoints, tracks, routes) {
  const wpts = list(waypoints).map((wp) => flat(waypointLines(wp, false)) + '\n').join('');
  const trks = list(tracks).map((t) => flat(trackLines(t, { colour: false, sync: false }))).join('');
  const rtes = list(routes).map((r) => flat(routeLines(r, false))).join('');
  return `${DECLARATION}\n${ROOT_FULL}\n${wpts}${rtes}${trks}${END}`;
}

/** Writer C: all tracks with their colours, the whole file on one line. */
export function writeTracksGpx(tracks) {
  const trks = list(tracks).map((t) => flat(trackLines(t, { colour: true, sync: false }))).join('');
  return `${DECLARATION}${ROOT_TRACKS}${trks}${END}`;
}

/** Writer D: all routes, the whole file on one line, no namespace declarations. */
export function writeRoutesGpx(routes) {
  const rtes = list(routes).map((r) => flat(routeLines(r, false))).join('');
  return `${DECLARATION}${ROOT_ROUTES}${rtes}${END}`;
}

const syncedFile = (lines) => `${DECLARATION}\n${ROOT_SYNCED}\n${indented(lines)}${END}`;

/** Writer E, one waypoint set. */
export function writeSyncedWaypointsGpx(waypoints) {
  return syncedFile(list(waypoints).flatMap((wp) => waypointLines(wp, true)));
}

/** Writer E, one track; each point stands whole on one line. */
export function writeSyncedTrackGpx(track) {
  return syncedFile(trackLines(track, { colour: true, sync: true }));
}

/** Writer E, one route; each point stands whole on one line. */
export function writeSyncedRouteGpx(route) {
  return syncedFile(routeLines(route, true));
}

/**
 * Every file that a sync pull writes into the working folder, in writing order: paths are
 * relative to the working folder ("tracks/Трек 1.gpx"). `state` is the pulled AppState,
 * `checks` the four choices { waypoints, tracks, routes, gpx }.
 */
export function planSyncedGpxFiles(state, checks) {
  const s = state || {};
  const c = checks || {};
  const files = [];
  const waypoints = list(s.waypoints);
  if (c.waypoints && waypoints.length > 0) {
    const sets = Array.isArray(s.waypointSets) ? s.waypointSets : [{ id: 1, name: 'Synced' }];
    for (const set of sets) {
      if (!set) continue;
      const members = waypoints.filter((wp) => wp && wp.setId === set.id);
      if (members.length === 0) continue;
      files.push({ path: `waypoints/${syncedFileBase(set.name, 'waypoints')}.gpx`, text: writeSyncedWaypointsGpx(members) });
    }
  }
  if (c.tracks) {
    for (const t of list(s.tracks)) {
      if (!t) continue;
      files.push({ path: `tracks/${syncedFileBase(t.name, 'track_' + t.id)}.gpx`, text: writeSyncedTrackGpx(t) });
    }
  }
  if (c.routes) {
    for (const r of list(s.routes)) {
      if (!r) continue;
      files.push({ path: `routes/${syncedFileBase(r.name, 'route_' + r.id)}.gpx`, text: writeSyncedRouteGpx(r) });
    }
  }
  if (c.gpx) {
    for (const f of list(s.gpxFiles)) {
      if (!f) continue;
      files.push({ path: `gpx/${keptGpxFileName(f.name)}`, text: textOf(f.content) });
    }
  }
  const paths = distinctPaths(files.map((f) => f.path));
  return files.map((f, i) => ({ path: paths[i], text: f.text }));
}
