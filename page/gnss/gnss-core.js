// The GPS feature's plain rules (no DOM, no map): status texts, guidance to a control point,
// which fixes become track points, and the recording journal.

// Slower than this (m/s) with less movement than STANDING_MOVE_M counts as standing.
const STANDING_SPEED = 0.5;
const STANDING_MOVE_M = 3;
// At most one recorded point per this many milliseconds of receiver time.
const RECORD_INTERVAL_MS = 1000;
// Points the journal keeps: well over the 30 s between two saves of the whole state.
export const JOURNAL_POINTS = 120;

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

export const hasPosition = (fix) => !!fix && fix.mode >= 2 && isNum(fix.lat) && isNum(fix.lon);

function fixText(fix) {
  if (!hasPosition(fix)) return 'Нет фикса';
  return fix.mode >= 3 ? 'Фикс 3D' : 'Фикс 2D';
}

function satsText(fix) {
  if (!fix || (!isNum(fix.satsUsed) && !isNum(fix.satsSeen))) return 'спутники —';
  return `спутники ${isNum(fix.satsUsed) ? fix.satsUsed : '—'}/${isNum(fix.satsSeen) ? fix.satsSeen : '—'}`;
}

const speedText = (mps) => (isNum(mps) ? `${Math.round(mps * 3.6)} км/ч` : '— км/ч');
const courseText = (deg) => (isNum(deg) ? `курс ${((Math.round(deg) % 360) + 360) % 360}°` : 'курс —');

/** The status bar's line for a fix: "Фикс 3D · спутники 8/12 · 36 км/ч · курс 90°". */
export function statusText(fix) {
  if (!hasPosition(fix)) return `Нет фикса · ${satsText(fix)}`;
  return [fixText(fix), satsText(fix), speedText(fix.speed), courseText(fix.course)].join(' · ');
}

export function distanceText(m) {
  if (!isNum(m)) return '—';
  return m < 1000 ? `${Math.round(m)} м` : `${(m / 1000).toFixed(m < 10000 ? 2 : 1)} км`;
}

/** "через 3 мин (12:34)" at the current speed; "—" when standing or the speed is unknown. */
export function etaText(seconds, now = new Date()) {
  if (!isNum(seconds) || seconds < 0) return 'прибытие —';
  const at = new Date(now.getTime() + seconds * 1000);
  const hhmm = `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
  const mins = Math.round(seconds / 60);
  return `через ${mins < 1 ? '< 1' : mins} мин (${hhmm})`;
}

/**
 * Guidance from a fix to a target {lat, lng, radius}: distance (m), bearing (degrees),
 * seconds to arrive at the current speed (null when standing), and whether it is reached.
 */
export function guidance(fix, target, { haversine, calcBearing }) {
  const distance = haversine(fix.lat, fix.lon, target.lat, target.lng);
  const bearing = calcBearing(fix.lat, fix.lon, target.lat, target.lng);
  const moving = isNum(fix.speed) && fix.speed >= STANDING_SPEED;
  return { distance, bearing, seconds: moving ? distance / fix.speed : null, reached: distance <= target.radius };
}

const timeMs = (t) => (typeof t === 'string' ? Date.parse(t) : NaN);

/**
 * The track point a fix gives, or null: not without a position and the receiver's time
 * (gpsd reports positions before it knows the date), not within a second of the last
 * recorded one, not while standing. `last`: { lat, lng, ms } or null.
 */
export function recordedPoint(fix, last, haversine) {
  if (!hasPosition(fix)) return null;
  const ms = timeMs(fix.time);
  if (!Number.isFinite(ms)) return null;
  if (last) {
    if (ms - last.ms < RECORD_INTERVAL_MS) return null;
    const moved = haversine(last.lat, last.lng, fix.lat, fix.lon);
    const slow = isNum(fix.speed) ? fix.speed < STANDING_SPEED : true;
    if (slow && moved < STANDING_MOVE_M) return null;
  }
  const data = { time: new Date(ms).toISOString() };
  if (isNum(fix.alt)) data.ele = fix.alt;
  if (isNum(fix.speed)) data.speed = fix.speed;
  if (isNum(fix.course)) data.course = fix.course;
  if (isNum(fix.satsUsed)) data.sat = fix.satsUsed;
  return { lat: fix.lat, lng: fix.lon, ms, data };
}

/** The course from two positions when the source gives none (a browser often does not). */
export function courseFromMove(prev, fix, { haversine, calcBearing }) {
  if (isNum(fix.course) || !hasPosition(prev) || !hasPosition(fix)) return fix.course;
  return haversine(prev.lat, prev.lon, fix.lat, fix.lon) >= STANDING_MOVE_M
    ? calcBearing(prev.lat, prev.lon, fix.lat, fix.lon) : prev.course;
}

/** The journal after one more point: the last JOURNAL_POINTS points only. */
export function journalWith(journal, point) {
  const points = journal.points.length >= JOURNAL_POINTS ? journal.points.slice(1 - JOURNAL_POINTS) : journal.points.slice();
  points.push({ lat: point.lat, lng: point.lng, ...point.data });
  return { ...journal, points };
}

/**
 * The journal's points a restored track lacks: those later than its last point's time.
 * A journal entry needs finite coordinates and a time; anything else is skipped.
 */
export function missingPoints(journal, track) {
  if (!journal || !Array.isArray(journal.points)) return [];
  const data = track ? track.pointsData || [] : [];
  const lastTime = data.length ? timeMs(data[data.length - 1].time) : -Infinity;
  return journal.points.filter((p) => p && isNum(p.lat) && isNum(p.lng) && timeMs(p.time) > lastTime);
}

/** A journal text read back, or null when it is not one. */
export function parseJournal(text) {
  try {
    const j = JSON.parse(text);
    if (!j || typeof j !== 'object' || !Number.isInteger(j.trackId) || !Array.isArray(j.points)) return null;
    return { trackId: j.trackId, name: typeof j.name === 'string' ? j.name : '', active: j.active === true, points: j.points };
  } catch {
    return null;
  }
}

/**
 * The control points of a route as targets: each with its label and the radius of the
 * waypoint standing there (within 1 m), else the default radius.
 */
export function routeTargets(route, waypoints, defaultRadius, haversine) {
  return route.points.map((p, i) => {
    const wp = waypoints.find((w) => haversine(w.lat, w.lng, p.lat, p.lng) < 1);
    const radius = wp && isNum(wp.radius) && wp.radius > 0 ? wp.radius : defaultRadius;
    return { lat: p.lat, lng: p.lng, label: (route.labels && route.labels[i]) || `КП${i + 1}`, radius };
  });
}

/** A browser Geolocation position as a fix. */
export function fixOfPosition(pos) {
  const c = pos.coords;
  return {
    mode: isNum(c.altitude) ? 3 : 2,
    lat: c.latitude,
    lon: c.longitude,
    alt: isNum(c.altitude) ? c.altitude : undefined,
    speed: isNum(c.speed) ? c.speed : undefined,
    course: isNum(c.heading) ? c.heading : undefined,
    accuracy: isNum(c.accuracy) ? c.accuracy : undefined,
    time: new Date(pos.timestamp).toISOString(),
  };
}
