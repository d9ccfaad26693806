// GPX reader: text in, plain drafts out. The loaders turn the drafts into records through
// addWaypoint, createTrackFromPoints and createRouteFromPoints.
//
// Elements are found by local name in any namespace, anywhere in the document, so files of
// GPX 1.0, GPX 1.1 and of no namespace at all read alike. A name left empty ('') in a draft
// means "give the default name", which depends on the number or id the record receives; a
// track colour of null means "take the palette colour".

import { normalizeText } from '../geodata/text.js';
import { garminToEmoji } from '../geodata/symbols.js';
import { haversine, calcBearing } from '../geodata/geo.js';
import { DEFAULT_WAYPOINT_COLOR, DEFAULT_WAYPOINT_RADIUS } from '../geodata/records.js';
import { leadingNumber, leadingInteger } from './numbers.js';
import { parseXml as defaultParseXml } from './xml.js';

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

const byName = (root, name) => root.getElementsByTagNameNS('*', name);

/** The first descendant element with the local name, in document order; null when none. */
function firstByName(root, name) {
  if (!root) return null;
  const stack = [];
  let node = root.firstChild;
  while (node || stack.length) {
    if (!node) {
      node = stack.pop();
      continue;
    }
    if (node.nodeType === 1) {
      if (node.localName === name) return node;
      if (node.firstChild) {
        if (node.nextSibling) stack.push(node.nextSibling);
        node = node.firstChild;
        continue;
      }
    }
    node = node.nextSibling;
  }
  return null;
}
const trimmedText = (node) => (node ? String(node.textContent ?? '').trim() : '');

function firstChildByName(parent, name) {
  for (let c = parent.firstChild; c; c = c.nextSibling) {
    if (c.nodeType === 1 && c.localName === name) return c;
  }
  return null;
}

/** Point of an element's lat and lon attributes, or null when either yields no number. */
function pointOf(node) {
  const lat = leadingNumber(node.getAttribute('lat'));
  const lng = leadingNumber(node.getAttribute('lon'));
  return Number.isNaN(lat) || Number.isNaN(lng) ? null : { lat, lng };
}

// ---- waypoints ----

/**
 * Waypoint drafts { name, desc, icon, color, radius, lat, lng } of every usable wpt, and
 * `hasWaypoints`: whether the document holds any wpt at all (then the loader makes a set,
 * even when none of them is usable). options: defaultColor, defaultRadius (the settings).
 */
export function readWaypoints(doc, options = {}) {
  const defaultColor = options.defaultColor || DEFAULT_WAYPOINT_COLOR;
  const defaultRadius = options.defaultRadius ?? DEFAULT_WAYPOINT_RADIUS;
  const waypoints = [];
  if (!doc) return { waypoints, hasWaypoints: false };
  const elements = byName(doc, 'wpt');
  for (let i = 0; i < elements.length; i++) {
    const wpt = elements[i];
    const pos = pointOf(wpt);
    if (!pos) continue;
    const sym = trimmedText(firstByName(wpt, 'sym'));
    const ext = firstByName(wpt, 'extensions');
    const color = trimmedText(firstByName(ext, 'color'));
    waypoints.push({
      name: trimmedText(firstByName(wpt, 'name')),
      desc: trimmedText(firstByName(wpt, 'desc')),
      icon: garminToEmoji(sym),
      color: HEX_COLOR.test(color) ? color : defaultColor,
      radius: waypointRadius(ext, defaultRadius),
      lat: pos.lat,
      lng: pos.lng,
    });
  }
  return { waypoints, hasWaypoints: elements.length > 0 };
}

// Our own radius wins whatever its value (0 means "no circle"); a device's Proximity only
// when it is above 0; otherwise the default setting.
function waypointRadius(ext, defaultRadius) {
  const radius = ext ? firstByName(ext, 'radius') : null;
  if (radius) {
    const r = leadingNumber(trimmedText(radius));
    if (!Number.isNaN(r)) return r;
  }
  const proximity = ext ? firstByName(ext, 'Proximity') : null;
  if (proximity) {
    const p = leadingNumber(trimmedText(proximity));
    if (p > 0) return p;
  }
  return defaultRadius;
}

// ---- tracks ----

// Track point children -> TrackPointData fields.
const POINT_FIELDS = {
  ele: ['ele', leadingNumber],
  time: ['time', (t) => t],
  name: ['name', (t) => t],
  desc: ['desc', (t) => t],
  hdop: ['hdop', leadingNumber],
  vdop: ['vdop', leadingNumber],
  pdop: ['pdop', leadingNumber],
  sat: ['sat', leadingInteger],
  speed: ['speed', leadingNumber],
  course: ['course', leadingNumber],
};
// Elements inside a track point's extensions, in whatever namespace they stand. speed and
// course here (Garmin's track point extension) count only when the point has none itself.
const POINT_EXTENSION_FIELDS = {
  hr: ['hr', leadingInteger],
  cad: ['cad', leadingInteger],
  atemp: ['temp', leadingNumber],
  power: ['power', leadingInteger],
  speed: ['speed', leadingNumber],
  course: ['course', leadingNumber],
};

function readPointExtensions(node, data) {
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.nodeType !== 1) continue;
    const field = POINT_EXTENSION_FIELDS[c.localName];
    if (field && !(field[0] in data)) data[field[0]] = field[1](trimmedText(c));
    else if (c.firstChild) readPointExtensions(c, data);
  }
}

function readTrackPoint(trkpt) {
  const data = {};
  let ext = null;
  for (let c = trkpt.firstChild; c; c = c.nextSibling) {
    if (c.nodeType !== 1) continue;
    if (c.localName === 'extensions') {
      ext = ext || c;
      continue;
    }
    const field = POINT_FIELDS[c.localName];
    if (field && !(field[0] in data)) data[field[0]] = field[1](trimmedText(c));
  }
  if (ext) readPointExtensions(ext, data);
  return data;
}

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

/**
 * Fills in what the file did not give, for every point after the first: the speed from the
 * distance and the time difference when that is above zero, and the course from the
 * previous point.
 */
export function deriveSpeedAndCourse(points, pointsData) {
  for (let i = 1; i < points.length; i++) {
    const prev = pointsData[i - 1];
    const cur = pointsData[i];
    const a = points[i - 1];
    const b = points[i];
    if (!isNumber(cur.speed) && prev.time && cur.time) {
      const seconds = (Date.parse(cur.time) - Date.parse(prev.time)) / 1000;
      if (seconds > 0) cur.speed = haversine(a.lat, a.lng, b.lat, b.lng) / seconds;
    }
    if (!isNumber(cur.course)) cur.course = calcBearing(a.lat, a.lng, b.lat, b.lng);
  }
}

/**
 * Track drafts { name, color, points, pointsData } of every trk with at least two usable
 * points. All trkseg of a trk are joined; the name is the first name element inside the
 * trk (its own, or its first point's when it has none).
 */
export function readTracks(doc) {
  const tracks = [];
  if (!doc) return tracks;
  const elements = byName(doc, 'trk');
  for (let i = 0; i < elements.length; i++) {
    const trk = elements[i];
    const name = trimmedText(firstByName(trk, 'name'));
    const points = [];
    const pointsData = [];
    const trkpts = byName(trk, 'trkpt');
    for (let j = 0; j < trkpts.length; j++) {
      const pos = pointOf(trkpts[j]);
      if (!pos) continue;
      points.push(pos);
      pointsData.push(readTrackPoint(trkpts[j]));
    }
    if (points.length < 2) continue;
    deriveSpeedAndCourse(points, pointsData);
    const ext = firstChildByName(trk, 'extensions');
    const color = trimmedText(firstByName(ext, 'color'));
    tracks.push({ name, color: color === '' ? null : color, points, pointsData });
  }
  return tracks;
}

// ---- routes ----

/**
 * Route drafts { name, points, labels } of every rte with at least two usable points. A
 * point without a name is labelled "КП" + its position among all rtept of the route,
 * skipped ones included.
 */
export function readRoutes(doc) {
  const routes = [];
  if (!doc) return routes;
  const elements = byName(doc, 'rte');
  for (let i = 0; i < elements.length; i++) {
    const rte = elements[i];
    const points = [];
    const labels = [];
    const rtepts = byName(rte, 'rtept');
    for (let j = 0; j < rtepts.length; j++) {
      const pos = pointOf(rtepts[j]);
      if (!pos) continue;
      points.push(pos);
      labels.push(trimmedText(firstByName(rtepts[j], 'name')) || 'КП' + (j + 1));
    }
    if (points.length < 2) continue;
    routes.push({ name: trimmedText(firstByName(rte, 'name')), points, labels });
  }
  return routes;
}

// ---- whole text ----

/** Document of a GPX text after removing one byte order mark; null when nothing parses. */
export function parseGpxDocument(text, parseXml = defaultParseXml) {
  return parseXml(normalizeText(text));
}

/**
 * Everything a GPX text holds: { waypoints, hasWaypoints, tracks, routes }.
 * `options` is the XML parse function, or { parseXml, defaultColor, defaultRadius }.
 * Never throws: a kind whose reading fails on a document it cannot walk comes back empty.
 */
export function parseGpx(text, options = {}) {
  const opts = typeof options === 'function' ? { parseXml: options } : options || {};
  const doc = parseGpxDocument(text, opts.parseXml || defaultParseXml);
  return {
    ...guarded(() => readWaypoints(doc, opts), { waypoints: [], hasWaypoints: false }),
    tracks: guarded(() => readTracks(doc), []),
    routes: guarded(() => readRoutes(doc), []),
  };
}

function guarded(read, empty) {
  try {
    return read();
  } catch (err) {
    console.warn('GPX: документ не разобран:', err);
    return empty;
  }
}
