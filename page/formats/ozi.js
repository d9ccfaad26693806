// OziExplorer waypoint (.wpt), track (.plt) and route (.rte) files: writers (records in,
// text out) and readers (text in, drafts out). Lines are joined with CR LF and the last line
// has no line break; readers split at LF and drop a CR in front of it. Writers write UTF-8;
// readers get text decoded by file-text.js (UTF-8, or the file's 8-bit code page).

import { normalizeText } from '../core/text.js';
import { routeLabel, DEFAULT_WAYPOINT_COLOR, DEFAULT_WAYPOINT_RADIUS } from '../core/records.js';
import { fixed6, finiteOrNull, leadingNumber } from './numbers.js';
import { fileBaseName } from './names.js';
import { wellFormedText } from './file-text.js';
import { altitudeField, altitudeOf, dateField, timeOf } from './ozi-values.js';

const CRLF = '\r\n';
const WPT_HEADER = ['OziExplorer Waypoint File Version 1.1', 'WGS 84', 'Reserved 2', 'Reserved 3'];
const PLT_HEADER = ['OziExplorer Track Point File Version 2.1', 'WGS 84', 'Altitude is in Feet', 'Reserved 3'];
const RTE_HEADER = ['OziExplorer Route File Version 1.0', 'WGS 84', 'Reserved 1', 'Reserved 2'];
const PLT_BANNER = 'OziExplorer Track Point File Version';
const PLT_FILL_COLOR = 8421376; // #008080
const PLT_LINE_WIDTH = 2;

const textOf = (value) => (value == null ? '' : String(value));
const list = (value) => (Array.isArray(value) ? value : []);

// ---- fields ----

// A text field ends at the next comma: neither OziExplorer nor GPSBabel knows quoting, so a
// quoted name shifts the rest of the line for them. A comma in a text is written as U+201A
// (the single low quotation mark, which looks like a comma): it stands in the Cyrillic and
// the Western code pages alike and GPSBabel keeps it, and our readers make it a comma again.
export const COMMA_SUBSTITUTE = '\u201A';

// Files are read line by line, by OziExplorer as by us, so a line break inside a name or a
// description would cut its line in two. Writers put a space in its place, and leave out
// half characters, which no encoding can write.
const textField = (value) => wellFormedText(value).replace(/\r\n|\r|\n/g, ' ').replace(/,/g, COMMA_SUBSTITUTE);

/** The text of a name, description or label field as read: the comma substitute a comma again. */
const fieldText = (field) => textOf(field).replace(/\u201A/g, ',');

// A field that our earlier writers quoted: the whole field in double quotes, holding a comma
// or a doubled quote (the only reasons they quoted). Any other double quote is a character of
// its text, as OziExplorer and GPSBabel write it.
const QUOTED_FIELD = /\s*"((?:[^"]|"")*)"\s*(?=,|$)/y;
const PLAIN_FIELD = /[^,]*/y;
const wasQuoted = (inner) => inner.includes(',') || inner.includes('""');

/** Fields of one line, each trimmed; the quoted fields of our earlier files unquoted. */
export function splitCsvLine(line) {
  const s = textOf(line);
  const fields = [];
  let at = 0;
  for (;;) {
    QUOTED_FIELD.lastIndex = at;
    const quoted = QUOTED_FIELD.exec(s);
    if (quoted && wasQuoted(quoted[1])) {
      fields.push(quoted[1].replace(/""/g, '"').trim());
      at = QUOTED_FIELD.lastIndex;
    } else {
      PLAIN_FIELD.lastIndex = at;
      fields.push(PLAIN_FIELD.exec(s)[0].trim());
      at = PLAIN_FIELD.lastIndex;
    }
    if (at >= s.length) return fields;
    at++; // the comma
  }
}

/** #rrggbb -> red + 256 * green + 65536 * blue; 255 (pure red) for anything else. */
export function hexToOziColor(hex) {
  const digits = textOf(hex).replace('#', '');
  if (!/^[0-9a-fA-F]{6}$/.test(digits)) return 255;
  const r = parseInt(digits.slice(0, 2), 16);
  const g = parseInt(digits.slice(2, 4), 16);
  const b = parseInt(digits.slice(4, 6), 16);
  return r + 256 * g + 65536 * b;
}

/** A colour field -> "#rrggbb" (bits above blue ignored); the fallback when it is no colour. */
export function oziColorToHex(field, fallback = null) {
  const n = leadingNumber(field);
  if (!Number.isInteger(n) || n < 0) return fallback;
  const byte = (shift) => (Math.floor(n / shift) % 256).toString(16).padStart(2, '0');
  return '#' + byte(1) + byte(256) + byte(65536);
}

const isNumberField = (field) => !Number.isNaN(leadingNumber(field));
const INTEGER_FIELD = /^-?\d+$/;

/** A track point: the first field a number within -90..90, the second within -180..180. */
export function isTrackPointRow(fields) {
  if (!Array.isArray(fields) || fields.length < 2) return false;
  const lat = leadingNumber(fields[0]);
  const lng = leadingNumber(fields[1]);
  return lat >= -90 && lat <= 90 && lng >= -180 && lng <= 180;
}

/**
 * A track header: at least four fields, the first two integers, and either a fourth field
 * (the name) that is not a number or the full header of eight fields or more. A point with
 * whole-degree coordinates such as "48,11,0,1250,39307.3" has a number (its altitude) in the
 * fourth field and at most seven fields, so it stays a point; every header that the PLT
 * writer, OziExplorer or GPSBabel writes has eight fields or more.
 */
export function isTrackHeaderRow(fields) {
  if (!Array.isArray(fields) || fields.length < 4) return false;
  if (!INTEGER_FIELD.test(fields[0]) || !INTEGER_FIELD.test(fields[1])) return false;
  return !isNumberField(fields[3]) || fields.length >= 8;
}

/** Lines of a text: one leading byte order mark removed, split at LF, a CR before it dropped. */
function linesOf(text) {
  return normalizeText(text)
    .split('\n')
    .map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
}

// ---- waypoints ----

// Neutral values of the waypoint fields we have nothing for, as OziExplorer writes them:
// symbol 0, status 1, display "name" (3), background 65535; pointer direction and Garmin
// display 0; font size 6, style 0, symbol size 17.
const WPT_BACKGROUND = 65535;

/**
 * Waypoint file of the given waypoints, in OziExplorer's layout (18 fields a line): number,
 * name, latitude, longitude, date (field 5, from time), symbol, status, display, colour
 * (field 9), background, description (field 11), pointer, Garmin display, radius as the
 * proximity distance (field 14), altitude in feet (field 15, from ele), font size, font
 * style, symbol size.
 */
export function writeWpt(waypoints) {
  const lines = list(waypoints).map((wp, i) => {
    const radius = Math.max(0, finiteOrNull(wp.radius) ?? 0);
    return [
      wp.num ?? i + 1, textField(wp.name), fixed6(wp.lat), fixed6(wp.lng), dateField(wp.time), 0, 1, 3,
      hexToOziColor(textOf(wp.color) || DEFAULT_WAYPOINT_COLOR), WPT_BACKGROUND, textField(wp.desc), 0, 0,
      radius, altitudeField(wp.ele), 6, 0, 17,
    ].join(',');
  });
  return [...WPT_HEADER, ...lines].join(CRLF);
}

// Files that this program wrote before it followed OziExplorer's layout hold the description
// in field 10 and the radius in field 17, with fields 13 to 16 empty, and neither a date nor
// an altitude; OziExplorer and GPSBabel fill those (pointer, display, proximity, altitude)
// and keep the description in field 11 and the proximity in field 14. Both forms are read.
const isEarlyOwnWaypointLine = (f) => f.length >= 17 && f[12] === '' && f[13] === '' && f[14] === '' && f[15] === '';

/** ele and time of a point, each only when the file gives it. */
function pointData(altitude, date) {
  const data = {};
  const ele = altitudeOf(altitude);
  const time = timeOf(date);
  if (ele !== null) data.ele = ele;
  if (time !== null) data.time = time;
  return data;
}

/**
 * Waypoint drafts { name, desc, icon, color, radius, lat, lng, ele?, time? } of a waypoint
 * file. The first four lines are the header, whatever they hold. options: defaultColor,
 * defaultRadius.
 */
export function parseWpt(text, options = {}) {
  const defaultColor = options.defaultColor || DEFAULT_WAYPOINT_COLOR;
  const defaultRadius = options.defaultRadius ?? DEFAULT_WAYPOINT_RADIUS;
  const waypoints = [];
  for (const line of linesOf(text).slice(4)) {
    const f = splitCsvLine(line);
    if (f.length < 4) continue;
    const lat = leadingNumber(f[2]);
    const lng = leadingNumber(f[3]);
    if (Number.isNaN(lat) || Number.isNaN(lng)) continue;
    // A proximity of 0 is OziExplorer's "no zone", which a radius of 0 means here too.
    const early = isEarlyOwnWaypointLine(f);
    let radius = leadingNumber(early ? f[16] : f[13]);
    if (Number.isNaN(radius)) radius = defaultRadius;
    waypoints.push({
      name: fieldText(f[1]),
      desc: fieldText(early ? f[9] : f[10]),
      icon: '\u2B24',
      color: oziColorToHex(f[8], null) || defaultColor,
      radius,
      lat,
      lng,
      ...(early ? {} : pointData(f[14], f[4])),
    });
  }
  return { waypoints };
}

// ---- tracks ----

/**
 * Track file of one track, in OziExplorer's layout: its header (no commas in the name), the
 * point count and the points, each with its altitude in feet (-777 when none) and its time
 * as the date field (empty when none). The date and time texts after it stay empty, as
 * GPSBabel writes them: the time is read from the date field. One track a file, as
 * OziExplorer writes them: a second header further down is read by GPSBabel and others as a
 * point, and the tracks after it lose their names.
 */
export function writePlt(track) {
  const points = list(track.points);
  const data = list(track.pointsData);
  const lines = [...PLT_HEADER];
  lines.push([0, PLT_LINE_WIDTH, hexToOziColor(track.color), textField(track.name), 0, 0, 2, PLT_FILL_COLOR].join(','));
  lines.push(String(points.length));
  points.forEach((p, j) => {
    const d = data[j] || {};
    lines.push([fixed6(p.lat), fixed6(p.lng), j === 0 ? 1 : 0, altitudeField(d.ele), dateField(d.time), '', ''].join(','));
  });
  return lines.join(CRLF);
}

// Field 3 of a point line is 1 where the line breaks off and starts anew.
const isBreak = (f) => leadingNumber(f[2]) === 1;
const newPart = () => ({ points: [], pointsData: [] });

// Our earlier files wrote 0 for "no altitude": a track whose altitudes are all 0 has none.
function dropZeroAltitudes(parts) {
  const data = parts.flatMap((part) => part.pointsData);
  if (data.every((d) => d.ele === 0)) data.forEach((d) => delete d.ele);
}

/**
 * Track drafts { name, color, points, pointsData } of a track file. A header line opens a
 * track; a point line with a break (other than a track's first) starts a new part of it, as
 * GPSBabel reads it, so that no line is drawn across the gap. Parts of fewer than two points
 * are dropped; when a track keeps more than one, they are named after it with " (1)", " (2)"...
 * as the parts of a split track are. A track without a name is named after the file (fileName
 * without its extension, "Трек" when that leaves nothing), a space and the number of tracks
 * kept so far plus one. color is null when the file gives none (the palette colour applies).
 * pointsData has each point's ele (metres) and time (ISO 8601) when the file gives them.
 */
export function parsePlt(text, fileName) {
  const base = fileBaseName(fileName, 'Трек');
  const tracks = [];
  let open = null;
  const finish = () => {
    if (!open) return;
    dropZeroAltitudes(open.parts);
    const kept = open.parts.filter((part) => part.points.length >= 2);
    const { name, color } = open;
    kept.forEach((part, k) => tracks.push({ name: kept.length > 1 ? `${name} (${k + 1})` : name, color, ...part }));
    open = null;
  };
  const start = (name, color) => {
    open = { name: name || `${base} ${tracks.length + 1}`, color, parts: [newPart()] };
  };
  let lines = linesOf(text);
  if (lines[0] && lines[0].includes(PLT_BANNER)) lines = lines.slice(4);
  for (const raw of lines) {
    const line = raw.trim();
    if (line === '') continue;
    const f = splitCsvLine(line);
    if (isTrackHeaderRow(f)) {
      finish();
      start(fieldText(f[3]), oziColorToHex(f[2], null));
    } else if (isTrackPointRow(f)) {
      if (!open) start('', null);
      if (open.parts.at(-1).points.length && isBreak(f)) open.parts.push(newPart());
      const part = open.parts.at(-1);
      part.points.push({ lat: leadingNumber(f[0]), lng: leadingNumber(f[1]) });
      part.pointsData.push(pointData(f[3], f[4]));
    }
  }
  finish();
  return { tracks };
}

// ---- routes ----

/**
 * Route file of the given routes. Point lines follow OziExplorer's own layout, which
 * OziExplorer and GPSBabel read: "W", route index, position, waypoint number, label,
 * latitude, longitude, then the remaining fields with OziExplorer's neutral values.
 */
export function writeRte(routes) {
  const lines = [...RTE_HEADER];
  list(routes).forEach((route, i) => {
    lines.push(['R', i, textField(route.name), '', 0, 0].join(','));
    list(route.points).forEach((p, j) => {
      const pos = j + 1;
      lines.push(['W', i, pos, pos, textField(routeLabel(route, j)), fixed6(p.lat), fixed6(p.lng),
        '', 0, 1, 3, 0, 65535, '', 0, 0].join(','));
    });
  });
  return lines.join(CRLF);
}

/**
 * Label, latitude and longitude of a "W" line. OziExplorer's layout has the waypoint number
 * in field 4 and the name, latitude and longitude in fields 5 to 7; the short six-field form
 * (label, latitude, longitude in fields 4 to 6) is read as well.
 */
function routePointFields(f) {
  if (f.length >= 7 && isNumberField(f[5]) && isNumberField(f[6])) return [f[4], f[5], f[6]];
  return [f[3] ?? '', f[4], f[5]];
}

/**
 * Route drafts { name, points, labels } of a route file; a route of fewer than two points is
 * dropped and "W" lines before the first "R" are ignored. name '' means the default name.
 */
export function parseRte(text) {
  const routes = [];
  let open = null;
  const finish = () => {
    if (open && open.points.length >= 2) routes.push(open);
    open = null;
  };
  for (const line of linesOf(text)) {
    const f = splitCsvLine(line);
    if (f[0] === 'R') {
      finish();
      open = { name: fieldText(f[2]), points: [], labels: [] };
    } else if (f[0] === 'W' && open) {
      const [label, latField, lngField] = routePointFields(f);
      const lat = leadingNumber(latField);
      const lng = leadingNumber(lngField);
      if (Number.isNaN(lat) || Number.isNaN(lng)) continue;
      open.points.push({ lat, lng });
      open.labels.push(fieldText(label) || 'КП' + open.points.length);
    }
  }
  finish();
  return { routes };
}
