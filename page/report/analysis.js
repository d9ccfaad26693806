// Race analysis: a timestamped track matched against the control points (КП) of a route,
// legs between taken КП, stops, speeds, elevation and the report record. Core code: plain
// records in, plain records out. Distances in metres, durations in seconds, speeds in m/s.
import { haversineOf, toRad, EARTH_RADIUS_M } from '../core/geo.js';
import { routeLabel } from '../core/records.js';
import { timeMs } from '../formats/gpx-read.js';

export const STOP_SPEED = 1 / 3.6;
export const STOP_MIN = 30;
export const DEFAULT_CP_RADIUS = 30;

export const MSG_NO_TRACK = 'Выберите трек с таймштампами';
export const MSG_NO_ROUTE = 'Выберите маршрут';
export const MSG_NO_CP = 'Трек не проходит через КП маршрута. Увеличьте радиус.';
export const msgOneCp = (label) => 'Найден только 1 КП (' + label + '). Нужно минимум 2 для анализа.';

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

/** A point's time in ms, or NaN when it has none or it does not read as a date-time. */
export function pointTimeMs(data) {
  const t = data && data.time;
  if (t instanceof Date) return t.getTime();
  if (typeof t !== 'string' || t === '') return NaN;
  return timeMs(t);
}

/** Whether a track has at least one point with a readable time (the dialog lists only those). */
export function trackHasTime(track) {
  const data = (track && track.pointsData) || [];
  for (let i = 0; i < data.length; i++) if (!Number.isNaN(pointTimeMs(data[i]))) return true;
  return false;
}

/**
 * What every walk over the track needs, worked out once per point: cosines of the
 * latitudes, the distance from the previous point, times, recorded speeds, elevations.
 */
export function prepareTrack(track) {
  const points = (track && track.points) || [];
  const data = (track && track.pointsData) || [];
  const n = points.length;
  const lat = new Float64Array(n);
  const lng = new Float64Array(n);
  const cos = new Float64Array(n);
  const step = new Float64Array(n);
  const time = new Float64Array(n);
  const speed = new Float64Array(n);
  const ele = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const p = points[i];
    const d = data[i];
    lat[i] = p.lat;
    lng[i] = p.lng;
    cos[i] = Math.cos(toRad(p.lat));
    if (i > 0) step[i] = haversineOf(cos[i - 1], cos[i], lat[i] - lat[i - 1], lng[i] - lng[i - 1]);
    time[i] = pointTimeMs(d);
    speed[i] = d && isNumber(d.speed) ? d.speed : NaN;
    ele[i] = d && isNumber(d.ele) ? d.ele : NaN;
  }
  return { n, lat, lng, cos, step, time, speed, ele };
}

/**
 * Speed of point i (i > 0) in m/s: the recorded one; else the step over the time
 * difference when both points have a time (0 when it is not positive); else 0.
 */
function pointSpeed(prep, i) {
  const recorded = prep.speed[i];
  if (!Number.isNaN(recorded)) return recorded;
  const t0 = prep.time[i - 1];
  const t1 = prep.time[i];
  if (Number.isNaN(t0) || Number.isNaN(t1)) return 0;
  const dt = (t1 - t0) / 1000;
  return dt > 0 ? prep.step[i] / dt : 0;
}

/**
 * Speed of point i of the run that starts at fromIdx, in m/s. The first point has 0:
 * its recorded speed or its step belong to the way before the run. The run's maxSpeed,
 * stops, chart, exported profile and line colours all read speeds through this.
 */
export function runPointSpeed(prep, fromIdx, i) {
  return i > fromIdx ? pointSpeed(prep, i) : 0;
}

// ---- matching ----

/**
 * One CpHit per route point, in route order. For each КП the first pass through its
 * circle (distance strictly below the radius) after the previous taken КП counts; its
 * nearest point (the earliest of equals) is the match.
 */
export function rrMatchTrackToRoute(track, route, radius, prep = prepareTrack(track)) {
  const cps = (route && route.points) || [];
  const hits = [];
  // No point nearer than this in latitude alone can be inside the circle: the
  // great-circle distance is never below the meridian distance. Kept a hair wide.
  const latReach = (radius / EARTH_RADIUS_M) * (180 / Math.PI) * (1 + 1e-9) + 1e-12;
  let s = 0;
  for (let c = 0; c < cps.length; c++) {
    const cp = cps[c];
    const cpCos = Math.cos(toRad(cp.lat));
    const dist = (i) => haversineOf(cpCos, prep.cos[i], prep.lat[i] - cp.lat, prep.lng[i] - cp.lng);
    let best = -1;
    let bestDist = Infinity;
    for (let i = s; i < prep.n; i++) {
      if (Math.abs(prep.lat[i] - cp.lat) >= latReach) continue;
      const d = dist(i);
      if (!(d < radius)) continue;
      best = i;
      bestDist = d;
      for (let j = i + 1; j < prep.n; j++) {
        const dj = Math.abs(prep.lat[j] - cp.lat) >= latReach ? Infinity : dist(j);
        if (!(dj < radius)) break;
        if (dj < bestDist) { best = j; bestDist = dj; }
      }
      break;
    }
    const t = best >= 0 ? prep.time[best] : NaN;
    hits.push({
      cpIdx: c,
      label: routeLabel(route, c),
      trackIdx: best,
      dist: bestDist,
      time: Number.isNaN(t) ? null : new Date(t),
      hit: best >= 0,
    });
    if (best >= 0) s = best + 1;
  }
  return hits;
}

// ---- slice statistics ----

function closeStop(prep, openAt, endAt, stops) {
  const t0 = prep.time[openAt];
  const t1 = prep.time[endAt];
  if (Number.isNaN(t0) || Number.isNaN(t1)) return 0;
  const duration = (t1 - t0) / 1000;
  if (!(duration >= STOP_MIN)) return 0;
  stops.push({ fromIdx: openAt, toIdx: endAt, duration, lat: prep.lat[openAt], lng: prep.lng[openAt] });
  return duration;
}

/** SliceStats of the points fromIdx..toIdx of a prepared track. */
export function analyzePrepared(prep, fromIdx, toIdx) {
  let dist = 0;
  let elevGain = 0;
  let elevLoss = 0;
  let maxSpeed = 0;
  let stopTime = 0;
  const stops = [];
  let open = -1;
  for (let i = fromIdx + 1; i <= toIdx; i++) {
    dist += prep.step[i];
    const e0 = prep.ele[i - 1];
    const e1 = prep.ele[i];
    if (!Number.isNaN(e0) && !Number.isNaN(e1)) {
      const de = e1 - e0;
      if (de > 0) elevGain += de;
      else elevLoss -= de;
    }
    const v = runPointSpeed(prep, fromIdx, i);
    if (v > maxSpeed) maxSpeed = v;
    if (v < STOP_SPEED) {
      if (open < 0) open = i - 1;
    } else if (open >= 0) {
      stopTime += closeStop(prep, open, i - 1, stops);
      open = -1;
    }
  }
  if (open >= 0) stopTime += closeStop(prep, open, toIdx, stops);
  const inRange = (i) => i >= 0 && i < prep.n;
  const t0 = inRange(fromIdx) ? prep.time[fromIdx] : NaN;
  const t1 = inRange(toIdx) ? prep.time[toIdx] : NaN;
  const totalTime = Number.isNaN(t0) || Number.isNaN(t1) ? null : (t1 - t0) / 1000;
  const moveTime = totalTime == null ? null : totalTime - stopTime;
  const straightDist = toIdx > fromIdx && inRange(fromIdx) && inRange(toIdx)
    ? haversineOf(prep.cos[fromIdx], prep.cos[toIdx], prep.lat[toIdx] - prep.lat[fromIdx], prep.lng[toIdx] - prep.lng[fromIdx])
    : 0;
  return {
    dist,
    totalTime,
    stopTime,
    moveTime,
    stops,
    avgSpeed: totalTime > 0 ? dist / totalTime : 0,
    moveSpeed: moveTime > 0 ? dist / moveTime : 0,
    maxSpeed,
    elevGain,
    elevLoss,
    straightDist,
    efficiency: dist > 0 ? (straightDist / dist) * 100 : 100,
  };
}

/** SliceStats of the track points fromIdx..toIdx. */
export function rrAnalyzeSlice(track, fromIdx, toIdx) {
  return analyzePrepared(prepareTrack(track), fromIdx, toIdx);
}

// ---- the report ----

// Each report's prepared track, for the views that walk the race points again.
const prepared = new WeakMap();

/** The prepared track of a report (made once per report). */
export function reportPrep(report) {
  if (!prepared.has(report)) prepared.set(report, prepareTrack(report.track));
  return prepared.get(report);
}

/** The radius field as a whole number; empty, zero or unreadable means 30. */
export function readRadius(value) {
  const n = Math.trunc(Number(String(value ?? '').trim()));
  return Number.isFinite(n) && n !== 0 ? n : DEFAULT_CP_RADIUS;
}

/** A time field as a whole number; empty or unreadable means 0. */
export function readClockField(value) {
  const n = Math.trunc(Number(String(value ?? '').trim()));
  return Number.isFinite(n) ? n : 0;
}

// Race start by the start rule: { idx, timeMs } (timeMs NaN when none).
function raceStart(prep, hitCPs, rule) {
  if (rule.mode === 'track') return { idx: 0, timeMs: prep.n > 0 ? prep.time[0] : NaN };
  if (rule.mode === 'manual') {
    let first = -1;
    for (let i = 0; i < prep.n; i++) if (!Number.isNaN(prep.time[i])) { first = i; break; }
    if (first < 0) return { idx: 0, timeMs: NaN };
    const day = new Date(prep.time[first]);
    // Out-of-range fields carry over into the next minute, hour or day.
    const start = new Date(day.getFullYear(), day.getMonth(), day.getDate(), rule.h || 0, rule.m || 0, rule.s || 0, 0).getTime();
    let idx = 0;
    for (let i = 0; i < prep.n; i++) if (prep.time[i] >= start) { idx = i; break; }
    return { idx, timeMs: start };
  }
  const cp = hitCPs[0];
  return { idx: cp.trackIdx, timeMs: cp.time ? cp.time.getTime() : NaN };
}

/**
 * The RaceReport of a track against a route, or { refusal } with the toast text.
 * rule: { mode: 'auto' | 'manual' | 'track', h, m, s } (whole numbers).
 */
export function buildRaceReport(track, route, radius, rule = { mode: 'auto' }) {
  if (!track) return { refusal: MSG_NO_TRACK };
  if (!route) return { refusal: MSG_NO_ROUTE };
  const prep = prepareTrack(track);
  const cpHits = rrMatchTrackToRoute(track, route, radius, prep);
  const hitCPs = cpHits.filter((c) => c.hit);
  if (hitCPs.length === 0) return { refusal: MSG_NO_CP };
  if (hitCPs.length === 1) return { refusal: msgOneCp(hitCPs[0].label) };
  const end = hitCPs[hitCPs.length - 1];
  const start = raceStart(prep, hitCPs, rule);
  const segments = [];
  for (let k = 1; k < hitCPs.length; k++) {
    const a = hitCPs[k - 1];
    const b = hitCPs[k];
    segments.push({ num: k, fromLabel: a.label, toLabel: b.label, fromIdx: a.trackIdx, toIdx: b.trackIdx, ...analyzePrepared(prep, a.trackIdx, b.trackIdx) });
  }
  const overall = analyzePrepared(prep, start.idx, end.trackIdx);
  const endMs = end.time ? end.time.getTime() : NaN;
  const raceTimeSec = !Number.isNaN(start.timeMs) && !Number.isNaN(endMs) ? (endMs - start.timeMs) / 1000 : overall.totalTime;
  const report = {
    track,
    route,
    cpHits,
    hitCPs,
    segments,
    overall,
    raceTimeSec,
    missedCPs: cpHits.filter((c) => !c.hit).map((c) => c.label),
    raceStartIdx: start.idx,
    raceEndIdx: end.trackIdx,
    raceStartTime: Number.isNaN(start.timeMs) ? null : new Date(start.timeMs),
    radius,
  };
  prepared.set(report, prep);
  return { report };
}
