// The GPX mapping rules asked of a real DOM (@xmldom/xmldom), the slow and obvious way: one
// query per rule. The page reads GPX in one streaming pass; the tests hold the two side by
// side on real files and on generated ones, so that the pass cannot drift from the rules.
import { DOMParser } from '@xmldom/xmldom';
import { normalizeText } from '../../page/core/text.js';
import { garminToEmoji } from '../../page/core/symbols.js';
import { DEFAULT_WAYPOINT_COLOR, DEFAULT_WAYPOINT_RADIUS } from '../../page/core/records.js';
import { leadingNumber, leadingInteger } from '../../page/formats/numbers.js';
import { deriveSpeedAndCourse } from '../../page/formats/gpx-read.js';

const all = (root, name) => (root ? Array.from(root.getElementsByTagNameNS('*', name)) : []);
const first = (root, name) => all(root, name)[0] || null;
const text = (node) => (node ? String(node.textContent ?? '').trim() : '');
const children = (node) => Array.from(node.childNodes).filter((c) => c.nodeType === 1);

function point(node) {
  const lat = leadingNumber(node.getAttribute('lat'));
  const lng = leadingNumber(node.getAttribute('lon'));
  return Number.isNaN(lat) || Number.isNaN(lng) ? null : { lat, lng };
}

function waypoints(doc, options) {
  const out = [];
  for (const wpt of all(doc, 'wpt')) {
    const pos = point(wpt);
    if (!pos) continue;
    const ext = first(wpt, 'extensions');
    const color = text(first(ext, 'color'));
    let radius = options.defaultRadius ?? DEFAULT_WAYPOINT_RADIUS;
    const r = first(ext, 'radius');
    const p = first(ext, 'Proximity');
    if (r && !Number.isNaN(leadingNumber(text(r)))) radius = leadingNumber(text(r));
    else if (p && leadingNumber(text(p)) > 0) radius = leadingNumber(text(p));
    const draft = {
      name: text(first(wpt, 'name')),
      desc: text(first(wpt, 'desc')),
      icon: garminToEmoji(text(first(wpt, 'sym'))),
      color: /^#[0-9a-fA-F]{6}$/.test(color) ? color : options.defaultColor || DEFAULT_WAYPOINT_COLOR,
      radius,
      lat: pos.lat,
      lng: pos.lng,
    };
    // ele and time: the waypoint's own first child of each name, kept when usable.
    const own = (name) => children(wpt).find((c) => c.localName === name);
    const ele = own('ele') ? leadingNumber(text(own('ele'))) : NaN;
    if (Number.isFinite(ele)) draft.ele = ele;
    if (text(own('time')) !== '') draft.time = text(own('time'));
    out.push(draft);
  }
  return out;
}

const OWN = {
  ele: leadingNumber, time: String, name: String, desc: String, hdop: leadingNumber, vdop: leadingNumber,
  pdop: leadingNumber, sat: leadingInteger, speed: leadingNumber, course: leadingNumber,
};
const DEVICE = { hr: ['hr', leadingInteger], cad: ['cad', leadingInteger], atemp: ['temp', leadingNumber], power: ['power', leadingInteger], speed: ['speed', leadingNumber], course: ['course', leadingNumber] };

function deviceFields(node, data) {
  for (const c of children(node)) {
    const f = Object.hasOwn(DEVICE, c.localName) ? DEVICE[c.localName] : null;
    if (f && !(f[0] in data)) data[f[0]] = f[1](text(c));
    else deviceFields(c, data);
  }
}

function pointData(trkpt) {
  const data = {};
  for (const c of children(trkpt)) {
    if (c.localName !== 'extensions' && Object.hasOwn(OWN, c.localName) && !(c.localName in data)) data[c.localName] = OWN[c.localName](text(c));
  }
  const ext = children(trkpt).find((c) => c.localName === 'extensions');
  if (ext) deviceFields(ext, data);
  return data;
}

function tracks(doc) {
  const out = [];
  for (const trk of all(doc, 'trk')) {
    const points = [];
    const pointsData = [];
    for (const trkpt of all(trk, 'trkpt')) {
      const pos = point(trkpt);
      if (!pos) continue;
      points.push(pos);
      pointsData.push(pointData(trkpt));
    }
    if (points.length < 2) continue;
    deriveSpeedAndCourse(points, pointsData);
    const color = text(first(children(trk).find((c) => c.localName === 'extensions') || null, 'color'));
    out.push({ name: text(first(trk, 'name')), color: color || null, points, pointsData });
  }
  return out;
}

function routes(doc) {
  const out = [];
  for (const rte of all(doc, 'rte')) {
    const points = [];
    const labels = [];
    all(rte, 'rtept').forEach((rtept, j) => {
      const pos = point(rtept);
      if (!pos) return;
      points.push(pos);
      labels.push(text(first(rtept, 'name')) || 'КП' + (j + 1));
    });
    if (points.length >= 2) out.push({ name: text(first(rte, 'name')), points, labels });
  }
  return out;
}

/** What the rules give for a well-formed GPX text; null when @xmldom/xmldom refuses it. */
export function referenceGpx(gpxText, options = {}) {
  let doc;
  try {
    doc = new DOMParser({ onError: () => {} }).parseFromString(normalizeText(gpxText), 'application/xml');
  } catch {
    return null;
  }
  if (!doc || !doc.documentElement) return null;
  return {
    waypoints: waypoints(doc, options),
    hasWaypoints: all(doc, 'wpt').length > 0,
    tracks: tracks(doc),
    routes: routes(doc),
  };
}
