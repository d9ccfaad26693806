// OziExplorer waypoint (.wpt), track (.plt) and route (.rte) files: writers (records in,
// text out) and readers (text in, drafts out). Lines are joined with CR LF and the last line
// has no line break; readers split at LF and drop a CR in front of it. Writers write UTF-8;
// readers get text decoded by file-text.js (UTF-8, or the file's 8-bit code page).

import { normalizeText } from '../geodata/text.js';
import { routeLabel, DEFAULT_WAYPOINT_COLOR, DEFAULT_WAYPOINT_RADIUS } from '../geodata/records.js';
import { fixed6, finiteOrNull, leadingNumber } from './numbers.js';
import { fileBaseName } from './names.js';
import { wellFormedText } from './file-text.js';

const CRLF = '\r\n';
const WPT_HEADER = ['OziExplorer Waypoint File Version 1.1', 'WGS 84', 'Reserved 2', 'Reserved 3'];
const PLT_HEADER = ['OziExplorer Track Point File Version 2.1', 'WGS 84', 'Altitude is in Feet', 'Reserved 3'];
const RTE_HEADER = ['OziExplorer Route File Version 1.0', 'WGS 84', 'Reserved 1', 'Reserved 2'];
const PLT_BANNER = 'OziExplorer Track Point File Version';
const PLT_FILL_COLOR = 8421376; // #008080

const textOf = (value) => (value == null ? '' : String(value));
const list = (value) => (Array.isArray(value) ? value : []);

// ---- fields ----

/** A text field: quoted (inner quotes doubled) when it holds a quote, comma, CR or LF. */
export function csvField(value) {
  const text = textOf(value);
  return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

// Files are read line by line, by OziExplorer as by us, so a line break inside a name or a
// description would cut its line in two. Writers put a space in its place, and leave out
// half characters, which no encoding can write.
const oneLine = (value) => wellFormedText(value).replace(/\r\n|\r|\n/g, ' ');
const textField = (value) => csvField(oneLine(value));

/** Fields of one line, each trimmed; a doubled quote inside quotes is one literal quote. */
export function splitCsvLine(line) {
  const s = textOf(line);
  const token = /[^",]+|"|,/y; // a run of plain characters, or one quote, or one comma
  const fields = [];
  let field = '';
  let quoted = false;
  let m;
  while ((m = token.exec(s)) !== null) {
    const t = m[0];
    if (t === '"') {
      if (quoted && s[token.lastIndex] === '"') {
        field += '"';
        token.lastIndex++;
      } else {
        quoted = !quoted;
      }
    } else if (t === ',' && !quoted) {
      fields.push(field.trim());
      field = '';
    } else {
      field += t;
    }
  }
  fields.push(field.trim());
  return fields;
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

// OziExplorer's "no value" of an altitude.
const NO_ALTITUDE = -777;
// Neutral values of the waypoint fields we have nothing for, as OziExplorer writes them:
// symbol 0, status 1, display "name" (3), background 65535; pointer direction and Garmin
// display 0; font size 6, style 0, symbol size 17.
const WPT_BACKGROUND = 65535;

/**
 * Waypoint file of the given waypoints, in OziExplorer's layout (18 fields a line): number,
 * name, latitude, longitude, date (empty), symbol, status, display, colour (field 9),
 * background, description (field 11), pointer, Garmin display, radius as the proximity
 * distance (field 14), altitude (none), font size, font style, symbol size.
 */
export function writeWpt(waypoints) {
  const lines = list(waypoints).map((wp, i) => {
    const radius = Math.max(0, finiteOrNull(wp.radius) ?? 0);
    return [
      wp.num ?? i + 1, textField(wp.name), fixed6(wp.lat), fixed6(wp.lng), '', 0, 1, 3,
      hexToOziColor(textOf(wp.color) || DEFAULT_WAYPOINT_COLOR), WPT_BACKGROUND, textField(wp.desc), 0, 0,
      radius, NO_ALTITUDE, 6, 0, 17,
    ].join(',');
  });
  return [...WPT_HEADER, ...lines].join(CRLF);
}

// Files that this program wrote before it followed OziExplorer's layout hold the description
// in field 10 and the radius in field 17, with fields 13 to 16 empty; OziExplorer and GPSBabel
// fill those (pointer, display, proximity, altitude) and keep the description in field 11 and
// the proximity in field 14. Both forms are read.
const isEarlyOwnWaypointLine = (f) => f.length >= 17 && f[12] === '' && f[13] === '' && f[14] === '' && f[15] === '';

/**
 * Waypoint drafts { name, desc, icon, color, radius, lat, lng } of a waypoint file. The
 * first four lines are the header, whatever they hold. options: defaultColor, defaultRadius.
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
    const desc = (early ? f[9] : f[10]) ?? '';
    let radius = leadingNumber(early ? f[16] : f[13]);
    if (Number.isNaN(radius)) radius = defaultRadius;
    waypoints.push({
      name: f[1],
      desc,
      icon: '\u2B24',
      color: oziColorToHex(f[8], null) || defaultColor,
      radius,
      lat,
      lng,
    });
  }
  return { waypoints };
}

// ---- tracks ----

const FEET_PER_METRE = 1 / 0.3048;

/** The altitude field of a point: its elevation in feet (the file says so), or "no value". */
function altitudeField(data) {
  const ele = data ? finiteOrNull(data.ele) : null;
  return ele === null ? NO_ALTITUDE : (ele * FEET_PER_METRE).toFixed(1);
}

/**
 * Track file of the given tracks, one after another: header, point count, points. A point's
 * altitude is its elevation in feet, or OziExplorer's "no value" (-777) when it has none.
 */
export function writePlt(tracks) {
  const lines = [...PLT_HEADER];
  list(tracks).forEach((track, i) => {
    const points = list(track.points);
    const data = list(track.pointsData);
    lines.push([i, 0, hexToOziColor(track.color), textField(track.name), 0, 0, 2, PLT_FILL_COLOR].join(','));
    lines.push(String(points.length));
    points.forEach((p, j) => lines.push([fixed6(p.lat), fixed6(p.lng), j === 0 ? 1 : 0, altitudeField(data[j]), 0, 0].join(',')));
  });
  return lines.join(CRLF);
}

/**
 * Track drafts { name, color, points, pointsData } of a track file; a track of fewer than two
 * points is dropped. A track without a name is named after the file (fileName without its
 * extension, "Трек" when that leaves nothing), a space and the number of tracks kept so far
 * plus one. color is null when the file gives none (the palette colour applies).
 */
export function parsePlt(text, fileName) {
  const base = fileBaseName(fileName, 'Трек');
  const tracks = [];
  let open = null;
  const finish = () => {
    if (open && open.points.length >= 2) tracks.push(open);
    open = null;
  };
  const start = (name, color) => {
    open = { name: name || `${base} ${tracks.length + 1}`, color, points: [], pointsData: [] };
  };
  let lines = linesOf(text);
  if (lines[0] && lines[0].includes(PLT_BANNER)) lines = lines.slice(4);
  for (const raw of lines) {
    const line = raw.trim();
    if (line === '') continue;
    const f = splitCsvLine(line);
    if (isTrackHeaderRow(f)) {
      finish();
      start(f[3], oziColorToHex(f[2], null));
    } else if (isTrackPointRow(f)) {
      if (!open) start('', null);
      open.points.push({ lat: leadingNumber(f[0]), lng: leadingNumber(f[1]) });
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
      open = { name: f[2] ?? '', points: [], labels: [] };
    } else if (f[0] === 'W' && open) {
      const [label, latField, lngField] = routePointFields(f);
      const lat = leadingNumber(latField);
      const lng = leadingNumber(lngField);
      if (Number.isNaN(lat) || Number.isNaN(lng)) continue;
      open.points.push({ lat, lng });
      open.labels.push(label || 'КП' + open.points.length);
    }
  }
  finish();
  return { routes };
}
