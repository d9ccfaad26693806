// Texts and geometry of the ruler: the label of one measured segment, the running total
// in the toast, and the spot where a label sits. Numbers in, texts out; no map, no DOM.
import { haversine, calcBearing } from '../core/geo.js';

/** A bearing in whole degrees; 359.6° reads 0°, never 360°. */
export const wholeDegrees = (deg) => Math.round(deg) % 360;

/** Length (metres) and bearing (degrees) of the segment from a to b. */
export function segmentOf(a, b) {
  return {
    metres: haversine(a.lat, a.lng, b.lat, b.lng),
    bearing: calcBearing(a.lat, a.lng, b.lat, b.lng),
  };
}

/** The middle of a segment as the labels use it: the mean latitude and mean longitude. */
export const segmentMiddle = (a, b) => ({ lat: (a.lat + b.lat) / 2, lng: (a.lng + b.lng) / 2 });

/** Segment label, e.g. "1.00 км · 90°". */
export const rulerSegmentText = (metres, bearing) => (metres / 1000).toFixed(2) + ' км · ' + wholeDegrees(bearing) + '°';

/** The toast after each point, e.g. "📐 Линейка: 2.00 км · 3 точек (ESC — сброс)". */
export function rulerToastText(totalMetres, pointCount) {
  const word = pointCount === 1 ? 'точка' : 'точек';
  return '📐 Линейка: ' + (totalMetres / 1000).toFixed(2) + ' км · ' + pointCount + ' ' + word + ' (ESC — сброс)';
}
