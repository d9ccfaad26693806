// Pure rules of track editing: the points and their data change together, a continuation
// can be rolled back to its snapshot, and the drawing panel's texts. Records in, records
// or texts out; no map, no DOM.
import { haversine, trackLen } from '../core/geo.js';
import { readableTimeMs } from './track-tooltip.js';
import { formatCount } from '../core/text.js';

const copyEntry = (e) => (e && typeof e === 'object' ? { ...e } : e);

/** Copies of a track's points and point data, for rolling a continuation back. */
export function snapshotTrack(track) {
  return {
    points: track.points.map((p) => ({ lat: p.lat, lng: p.lng })),
    pointsData: Array.from(track.pointsData || [], copyEntry),
  };
}

/** Puts a snapshot back (fresh copies, so the snapshot can be used again). */
export function restoreTrackSnapshot(track, snapshot) {
  const copy = snapshotTrack(snapshot);
  track.points = copy.points;
  track.pointsData = copy.pointsData;
}

/**
 * Appends a drawn point and its entry with no fields. The entry is added only while the
 * data list is aligned with the points: a list that is shorter (e.g. empty for a track
 * from an OziExplorer file) stays as it is, since a missing entry reads as an empty one
 * and an entry pushed there would land at another point's index.
 */
export function appendDrawnPoint(track, latlng) {
  const data = track.pointsData || (track.pointsData = []);
  if (data.length === track.points.length) data.push({});
  track.points.push({ lat: latlng.lat, lng: latlng.lng });
}

/**
 * Removes the last point (undo of a drawn point) and its entry when the list has one for
 * it; an entry that belongs to a remaining point is never taken. False without points.
 */
export function removeLastPoint(track) {
  if (!track.points.length) return false;
  track.points.pop();
  const data = track.pointsData || [];
  if (data.length > track.points.length) data.length = track.points.length;
  return true;
}

/**
 * Reverses points and data together. A data list shorter than the points but not empty
 * is first padded with empty entries so that every entry still belongs to its point.
 */
export function reverseTrackData(track) {
  const data = track.pointsData || (track.pointsData = []);
  if (data.length > 0 && data.length < track.points.length) {
    for (let i = data.length; i < track.points.length; i++) data[i] = {};
  }
  track.points.reverse();
  data.reverse();
}

/** Removes point idx and its entry when there is one; false for an index out of range. */
export function removePointAt(track, idx) {
  if (!Number.isInteger(idx) || idx < 0 || idx >= track.points.length) return false;
  track.points.splice(idx, 1);
  if (track.pointsData && idx < track.pointsData.length) track.pointsData.splice(idx, 1);
  return true;
}

/** Index of the point nearest to latlng (great-circle; on a tie the first), -1 without points. */
export function nearestPointIndex(points, latlng) {
  let best = -1;
  let bestD = Infinity;
  for (let i = 0; i < points.length; i++) {
    const d = haversine(points[i].lat, points[i].lng, latlng.lat, latlng.lng);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

/**
 * The drawing panel's extra line: duration and average speed, when the first and the
 * last data entry have readable times and the last is later. '' otherwise.
 */
export function trackBuildExtra(track) {
  const data = track.pointsData || [];
  if (data.length < 2) return '';
  const t0 = readableTimeMs(data[0] && data[0].time);
  const t1 = readableTimeMs(data[data.length - 1] && data[data.length - 1].time);
  if (!(t1 > t0)) return '';
  const ms = t1 - t0;
  const minutes = Math.round(ms / 60000);
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  const duration = h > 0 ? `${h}ч ${m}мин` : `${m} мин`;
  const speed = trackLen(track) / (ms / 3600000);
  return '⏱ ' + duration + '  ·  ⚡ ' + speed.toFixed(1) + ' км/ч';
}

/** Second line of a track's row in the list: points and length. */
export const trackListMeta = (track) => formatCount(track.points.length) + ' точек · ' + trackLen(track).toFixed(1) + ' км';

/** An integer field value within [min, max]; the fallback when it is not a number. */
export function intInRange(value, min, max, fallback) {
  const n = Number.parseInt(String(value ?? ''), 10);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, n));
}
