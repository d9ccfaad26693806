// GPX reader: text in, plain drafts out. The loaders turn the drafts into records through
// addWaypoint, createTrackFromPoints and createRouteFromPoints.
//
// Elements are found by local name in any namespace, so files of GPX 1.0, GPX 1.1 and of no
// namespace at all read alike. A name left empty ('') in a draft means "give the default
// name", which depends on the number or id the record receives; a track colour of null
// means "take the palette colour".
//
// The text is read in one pass over its tags (xml-scan.js); an element's text is taken from
// where it stands once the element has closed. The rules, as one would ask them of a tree:
//   wpt    every wpt; name, desc, sym: the first such element inside it; ele, time: its
//          first such child; extensions: the first inside it, and in there the first color,
//          radius and Proximity.
//   trk    every trk; name: the first name inside it (its own, or its first point's);
//          points: every trkpt inside it, all trkseg joined; colour: the first color inside
//          its own extensions child.
//   trkpt  its lat/lon; the first child of each field name (ele, time, ...); inside its
//          first extensions child the device fields (hr, cad, atemp, ...).
//   rte    every rte; name: the first name inside it; points: every rtept inside it, each
//          labelled by the first name inside it.
// A wpt, trk or rte inside another of the same kind, and a trkpt or rtept inside another
// point, counts as a plain element of the outer one: no device writes such a file, and one
// record per open kind keeps the pass linear whatever the nesting.

import { normalizeText } from '../core/text.js';
import { garminToEmoji } from '../core/symbols.js';
import { haversineOf, bearingOf, toRad } from '../core/geo.js';
import { DEFAULT_WAYPOINT_COLOR, DEFAULT_WAYPOINT_RADIUS } from '../core/records.js';
import { leadingNumber, leadingInteger, plainDecimalIn } from './numbers.js';
import { XmlScanner, XmlNode, START, END, attributeSpansOf, attributesOf, textBetween } from './xml-scan.js';

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;
// A track point's own children -> TrackPointData fields; the first child of a name counts.
// One switch with the field names written out: the engine stores named fields far faster
// than computed keys, which 100,000 points notice. Names outside the switch (also
// "constructor" or "__proto__") are no field.
const POINT_FIELD_NAMES = new Set(['ele', 'time', 'name', 'desc', 'hdop', 'vdop', 'pdop', 'sat', 'speed', 'course']);

// The number of a field's text: read in place when it is a plain decimal, else the general way.
function numberIn(s, from, to) {
  const value = plainDecimalIn(s, from, to);
  return value !== undefined ? value : leadingNumber(textBetween(s, from, to).trim());
}

/** Sets the point's field of the child `name` with text [from, to) of s, unless it has it. */
function setPointField(data, name, s, from, to) {
  switch (name) {
    case 'ele': if (!('ele' in data)) data.ele = numberIn(s, from, to); break;
    case 'time': if (!('time' in data)) data.time = textBetween(s, from, to).trim(); break;
    case 'name': if (!('name' in data)) data.name = textBetween(s, from, to).trim(); break;
    case 'desc': if (!('desc' in data)) data.desc = textBetween(s, from, to).trim(); break;
    case 'hdop': if (!('hdop' in data)) data.hdop = numberIn(s, from, to); break;
    case 'vdop': if (!('vdop' in data)) data.vdop = numberIn(s, from, to); break;
    case 'pdop': if (!('pdop' in data)) data.pdop = numberIn(s, from, to); break;
    case 'sat': if (!('sat' in data)) data.sat = leadingInteger(textBetween(s, from, to).trim()); break;
    case 'speed': if (!('speed' in data)) data.speed = numberIn(s, from, to); break;
    case 'course': if (!('course' in data)) data.course = numberIn(s, from, to); break;
    default:
  }
}

// Elements inside a track point's extensions, in whatever namespace they stand. speed and
// course here (Garmin's track point extension) count only when the point has none itself.
const POINT_EXTENSION_FIELDS = new Map([
  ['hr', ['hr', leadingInteger]],
  ['cad', ['cad', leadingInteger]],
  ['atemp', ['temp', leadingNumber]],
  ['power', ['power', leadingInteger]],
  ['speed', ['speed', leadingNumber]],
  ['course', ['course', leadingNumber]],
]);

const trimmedText = (node) => (node ? String(node.textContent ?? '').trim() : '');

function readPointExtensions(node, data) {
  for (let c = node.firstChild; c; c = c.nextSibling) {
    if (c.nodeType !== 1) continue;
    const field = POINT_EXTENSION_FIELDS.get(c.localName);
    if (field && !(field[0] in data)) data[field[0]] = field[1](trimmedText(c));
    else if (c.firstChild) readPointExtensions(c, data);
  }
}

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

const digitsAt = (t, i, n) => {
  let v = 0;
  for (let k = i; k < i + n; k++) {
    const d = t.charCodeAt(k) - 0x30;
    if (d < 0 || d > 9) return -1;
    v = v * 10 + d;
  }
  return v;
};

/**
 * Date.parse of a track point time. The form nearly every device writes,
 * "YYYY-MM-DDTHH:MM:SSZ" or with ".sss" before the "Z", is worked out here when every field
 * is plainly in range (the day at most 28, so no month length is involved); anything else
 * goes to Date.parse. Both give the same number; this is only faster.
 */
export function timeMs(text) {
  const n = text.length;
  if ((n === 20 || n === 24) && text.charCodeAt(4) === 0x2d && text.charCodeAt(7) === 0x2d && text.charCodeAt(10) === 0x54
    && text.charCodeAt(13) === 0x3a && text.charCodeAt(16) === 0x3a && text.charCodeAt(n - 1) === 0x5a
    && (n === 20 || text.charCodeAt(19) === 0x2e)) {
    const y = digitsAt(text, 0, 4);
    const mo = digitsAt(text, 5, 2);
    const d = digitsAt(text, 8, 2);
    const h = digitsAt(text, 11, 2);
    const mi = digitsAt(text, 14, 2);
    const sec = digitsAt(text, 17, 2);
    const ms = n === 24 ? digitsAt(text, 20, 3) : 0;
    if (y >= 1000 && mo >= 1 && mo <= 12 && d >= 1 && d <= 28 && h >= 0 && h <= 23 && mi >= 0 && mi <= 59
      && sec >= 0 && sec <= 59 && ms >= 0) {
      return Date.UTC(y, mo - 1, d, h, mi, sec, ms);
    }
  }
  return Date.parse(text);
}

/**
 * Fills in what the file did not give, for every point after the first: the speed from the
 * distance and the time difference when that is above zero, and the course from the
 * previous point.
 */
export function deriveSpeedAndCourse(points, pointsData) {
  let prevMs = NaN;
  // Sine and cosine of the previous point's latitude, each worked out once per point.
  let sin1 = points.length ? Math.sin(toRad(points[0].lat)) : 0;
  let cos1 = points.length ? Math.cos(toRad(points[0].lat)) : 0;
  for (let i = 1; i < points.length; i++) {
    const prev = pointsData[i - 1];
    const cur = pointsData[i];
    const a = points[i - 1];
    const b = points[i];
    const phi2 = toRad(b.lat);
    const sin2 = Math.sin(phi2);
    const cos2 = Math.cos(phi2);
    if (!isNumber(cur.speed) && prev.time && cur.time) {
      // Each time is parsed once: this point's is the next point's previous one.
      if (Number.isNaN(prevMs)) prevMs = timeMs(prev.time);
      const curMs = timeMs(cur.time);
      const seconds = (curMs - prevMs) / 1000;
      if (seconds > 0) cur.speed = haversineOf(cos1, cos2, b.lat - a.lat, b.lng - a.lng) / seconds;
      prevMs = curMs;
    } else {
      prevMs = NaN;
    }
    if (!isNumber(cur.course)) cur.course = bearingOf(sin1, cos1, sin2, cos2, b.lng - a.lng);
    sin1 = sin2;
    cos1 = cos2;
  }
}

// Our own radius wins whatever its value (0 means "no circle"); a device's Proximity only
// when it is above 0; otherwise the default setting.
function waypointRadius(radiusText, proximityText, defaultRadius) {
  if (radiusText !== null) {
    const r = leadingNumber(radiusText);
    if (!Number.isNaN(r)) return r;
  }
  if (proximityText !== null) {
    const p = leadingNumber(proximityText);
    if (p > 0) return p;
  }
  return defaultRadius;
}

// An element whose text a record wants: where its content begins and, once it has closed,
// where it ends.
class Span {
  constructor(from) {
    this.from = from;
    this.to = -1;
  }
}

// The element names the pass acts on, as small numbers for one switch; names of track
// point fields are looked up apart (POINT_FIELD_NAMES) only for a point's own children.
const WPT = 1;
const TRK = 2;
const TRKPT = 3;
const RTE = 4;
const RTEPT = 5;
const NAME = 6;
const DESC = 7;
const SYM = 8;
const EXTENSIONS = 9;
const COLOR = 10;
const RADIUS = 11;
const PROXIMITY = 12;
const ELE = 13;
const TIME = 14;
const ROLES = new Map([
  ['wpt', WPT], ['trk', TRK], ['trkpt', TRKPT], ['rte', RTE], ['rtept', RTEPT], ['name', NAME],
  ['desc', DESC], ['sym', SYM], ['extensions', EXTENSIONS], ['color', COLOR], ['radius', RADIUS],
  ['Proximity', PROXIMITY], ['ele', ELE], ['time', TIME],
]);

/** One pass over a GPX text; the state of what is open at the moment. */
class GpxPass {
  constructor(s, options) {
    this.s = s;
    this.defaultColor = options.defaultColor || DEFAULT_WAYPOINT_COLOR;
    this.defaultRadius = options.defaultRadius ?? DEFAULT_WAYPOINT_RADIUS;
    this.waypointSlots = [];
    this.hasWaypoints = false;
    this.tracks = [];
    this.routes = [];
    // The open record of each kind, or null.
    this.wpt = null;
    this.trk = null;
    this.trkpt = null;
    this.rte = null;
    this.rtept = null;
    this.pointRecord = { depth: 0, pos: null, data: null, ext: null };
    // Per depth of the open elements: where its content begins, the span wanted of it, the
    // track point field it gives, the kind of record it opened (0: none), the node it was
    // kept as (inside a track point's extensions).
    this.froms = [];
    this.spans = [];
    this.fields = [];
    this.opened = [];
    this.nodes = [];
    this.keepFrom = -1; // depth of the extensions element being kept as nodes, or -1
  }

  text(span) {
    return span ? textBetween(this.s, span.from, span.to).trim() : '';
  }

  pointAt(attrFrom) {
    const s = this.s;
    const at = attributeSpansOf(s, attrFrom, 'lat', 'lon');
    let lat = at[0] < 0 ? NaN : plainDecimalIn(s, at[0], at[1]);
    let lng = at[2] < 0 ? NaN : plainDecimalIn(s, at[2], at[3]);
    if (lat === undefined || lng === undefined) {
      // Not plain decimals: entities, an exponent, text after the number, ...
      const latLon = attributesOf(s, attrFrom, 'lat', 'lon');
      lat = leadingNumber(latLon[0]);
      lng = leadingNumber(latLon[1]);
    }
    return Number.isNaN(lat) || Number.isNaN(lng) ? null : { lat, lng };
  }

  start(name, depth, attrFrom, from) {
    let span = null; // one span for everyone who wants this element's text
    let opened = 0;
    let node = null;
    let field = null;
    if (this.keepFrom >= 0) {
      node = new XmlNode(this.s, name, from);
      this.nodes[depth - 1].append(node);
    }
    const role = ROLES.get(name) || 0;
    const { wpt, trk, trkpt, rte, rtept } = this;
    switch (role) {
      case WPT:
        this.hasWaypoints = true;
        if (!wpt) {
          opened = WPT;
          this.wpt = {
            depth, pos: this.pointAt(attrFrom), slot: this.waypointSlots.length,
            name: null, desc: null, sym: null, ele: null, time: null, ext: null, color: null, radius: null, proximity: null,
          };
          this.waypointSlots.push(null);
        }
        break;
      case TRK:
        if (!trk) {
          opened = TRK;
          this.trk = { depth, name: null, ext: null, color: null, points: [], pointsData: [] };
        }
        break;
      case TRKPT:
        if (trk && !trkpt) {
          opened = TRKPT;
          // One record serves every point in turn: only one is open at a time.
          const p = this.pointRecord;
          p.depth = depth;
          p.pos = this.pointAt(attrFrom);
          p.data = {};
          p.ext = null;
          this.trkpt = p;
        }
        break;
      case RTE:
        if (!rte) {
          opened = RTE;
          this.rte = { name: null, seen: 0, points: [], labels: [] };
        }
        break;
      case RTEPT:
        if (rte && !rtept) {
          rte.seen += 1;
          opened = RTEPT;
          this.rtept = { pos: this.pointAt(attrFrom), index: rte.seen, name: null };
        }
        break;
      case NAME:
        if (wpt && !wpt.name) wpt.name = span ||= new Span(from);
        if (trk && !trk.name) trk.name = span ||= new Span(from);
        if (rte && !rte.name) rte.name = span ||= new Span(from);
        if (rtept && !rtept.name) rtept.name = span ||= new Span(from);
        break;
      case DESC:
        if (wpt && !wpt.desc) wpt.desc = span ||= new Span(from);
        break;
      case SYM:
        if (wpt && !wpt.sym) wpt.sym = span ||= new Span(from);
        break;
      case ELE:
        if (wpt && !wpt.ele && depth === wpt.depth + 1) wpt.ele = span ||= new Span(from);
        break;
      case TIME:
        if (wpt && !wpt.time && depth === wpt.depth + 1) wpt.time = span ||= new Span(from);
        break;
      case EXTENSIONS:
        if (wpt && !wpt.ext) wpt.ext = span ||= new Span(from);
        if (trk && !trk.ext && depth === trk.depth + 1) trk.ext = span ||= new Span(from);
        if (trkpt && !trkpt.ext && depth === trkpt.depth + 1) {
          node = trkpt.ext = new XmlNode(this.s, name, from);
          this.keepFrom = depth;
        }
        break;
      case COLOR:
        if (wpt && wpt.ext && wpt.ext.to < 0 && !wpt.color) wpt.color = span ||= new Span(from);
        if (trk && trk.ext && trk.ext.to < 0 && !trk.color) trk.color = span ||= new Span(from);
        break;
      case RADIUS:
        if (wpt && wpt.ext && wpt.ext.to < 0 && !wpt.radius) wpt.radius = span ||= new Span(from);
        break;
      case PROXIMITY:
        if (wpt && wpt.ext && wpt.ext.to < 0 && !wpt.proximity) wpt.proximity = span ||= new Span(from);
        break;
      default:
    }
    // A point's own child: its field is set when it closes (if no earlier sibling set it).
    if (trkpt && depth === trkpt.depth + 1 && role !== EXTENSIONS && POINT_FIELD_NAMES.has(name)) field = name;
    this.froms[depth] = from;
    this.spans[depth] = span;
    this.fields[depth] = field;
    this.opened[depth] = opened;
    this.nodes[depth] = node;
  }

  end(depth, to) {
    const span = this.spans[depth];
    if (span) span.to = to;
    const field = this.fields[depth];
    if (field) setPointField(this.trkpt.data, field, this.s, this.froms[depth], to);
    const node = this.nodes[depth];
    if (node) {
      node.contentTo = to;
      if (depth === this.keepFrom) this.keepFrom = -1;
    }
    switch (this.opened[depth]) {
      case WPT: this.finishWaypoint(); break;
      case TRKPT: this.finishTrackPoint(); break;
      case TRK: this.finishTrack(); break;
      case RTEPT: this.finishRoutePoint(); break;
      case RTE: this.finishRoute(); break;
      default:
    }
    this.spans[depth] = null;
    this.fields[depth] = null;
    this.opened[depth] = 0;
    this.nodes[depth] = null;
  }

  /**
   * A track point whose children are all plain leaves (nearly every point of every device)
   * is read from the scanner's look at them in one go, with the same rules as tag by tag.
   * Only when no other record could want one of them: no waypoint, route or route point
   * open, no track extensions open around the point, no child that opens a record.
   * Returns whether the point was read and closed.
   */
  quickPoint(scanner) {
    const trk = this.trk;
    if (this.wpt || this.rte || this.rtept || this.keepFrom >= 0 || (trk.ext && trk.ext.to < 0)) return false;
    const count = scanner.leafChildren(32);
    if (count < 0) return false;
    const names = scanner.leafNames;
    for (let k = 0; k < count; k++) {
      const role = ROLES.get(names[k]);
      if (role !== undefined && role > RTEPT && role !== EXTENSIONS) continue; // name, desc, ...: no record to want them
      if (role !== undefined) return false;
    }
    const data = this.trkpt.data;
    for (let k = 0; k < count; k++) {
      const name = names[k];
      const from = scanner.leafFrom[k];
      const to = scanner.leafTo[k];
      if (name === 'name' && !trk.name) {
        trk.name = new Span(from);
        trk.name.to = to;
      }
      setPointField(data, name, this.s, from, to);
    }
    scanner.closeLeafRun();
    return true;
  }

  finishWaypoint() {
    const w = this.wpt;
    this.wpt = null;
    if (!w.pos) return;
    const color = this.text(w.color);
    const draft = {
      name: this.text(w.name),
      desc: this.text(w.desc),
      icon: garminToEmoji(this.text(w.sym)),
      color: HEX_COLOR.test(color) ? color : this.defaultColor,
      radius: waypointRadius(w.radius ? this.text(w.radius) : null, w.proximity ? this.text(w.proximity) : null, this.defaultRadius),
      lat: w.pos.lat,
      lng: w.pos.lng,
    };
    // Elevation and time only as the file has them, so that saving again writes them back.
    const ele = w.ele ? numberIn(this.s, w.ele.from, w.ele.to) : NaN;
    if (Number.isFinite(ele)) draft.ele = ele;
    const time = this.text(w.time);
    if (time !== '') draft.time = time;
    this.waypointSlots[w.slot] = draft;
  }

  finishTrackPoint() {
    const p = this.trkpt;
    this.trkpt = null;
    if (!p.pos) return;
    if (p.ext) readPointExtensions(p.ext, p.data);
    this.trk.points.push(p.pos);
    this.trk.pointsData.push(p.data);
  }

  finishTrack() {
    const t = this.trk;
    this.trk = null;
    if (t.points.length < 2) return;
    deriveSpeedAndCourse(t.points, t.pointsData);
    const color = this.text(t.color);
    this.tracks.push({ name: this.text(t.name), color: color === '' ? null : color, points: t.points, pointsData: t.pointsData });
  }

  finishRoutePoint() {
    const p = this.rtept;
    this.rtept = null;
    if (!p.pos) return;
    this.rte.points.push(p.pos);
    this.rte.labels.push(this.text(p.name) || 'КП' + p.index);
  }

  finishRoute() {
    const r = this.rte;
    this.rte = null;
    if (r.points.length < 2) return;
    this.routes.push({ name: this.text(r.name), points: r.points, labels: r.labels });
  }
}

/**
 * Everything a GPX text holds: { waypoints, hasWaypoints, tracks, routes }.
 *   waypoints  drafts { name, desc, icon, color, radius, lat, lng, ele?, time? } of every
 *              usable wpt (ele only when a number, time only when not empty);
 *              hasWaypoints: whether the text holds any wpt at all (then the loader makes
 *              a set, even when none of them is usable);
 *   tracks     drafts { name, color, points, pointsData } of every trk with at least two
 *              usable points, speed and course derived where the file gave none;
 *   routes     drafts { name, points, labels } of every rte with at least two usable
 *              points; a point without a name is labelled "КП" + its position among all
 *              rtept of the route, skipped ones included.
 * options: defaultColor, defaultRadius (the settings). One byte order mark is dropped
 * first. Never throws; a text cut short gives what stands before the cut.
 */
export function parseGpx(text, options = {}) {
  const s = normalizeText(text);
  const pass = new GpxPass(s, options || {});
  const scanner = new XmlScanner(s);
  for (;;) {
    const token = scanner.next();
    if (token === START) {
      const depth = scanner.depth;
      pass.start(scanner.localName, depth, scanner.attrFrom, scanner.tagEnd);
      if (scanner.selfClosing) pass.end(depth, scanner.tagEnd);
      else if (pass.trkpt && pass.trkpt.depth === depth && pass.quickPoint(scanner)) pass.end(depth, scanner.at);
    } else if (token === END) {
      pass.end(scanner.depth, scanner.at);
    } else {
      break;
    }
  }
  // What is still open ends where reading stopped, the innermost first.
  for (let depth = scanner.depth - 1; depth >= 0; depth--) pass.end(depth, scanner.stop);
  return {
    waypoints: pass.waypointSlots.filter(Boolean),
    hasWaypoints: pass.hasWaypoints,
    tracks: pass.tracks,
    routes: pass.routes,
  };
}
