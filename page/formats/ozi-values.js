// The time and altitude fields of OziExplorer's files. A time is the number of days since
// 1899-12-30 00:00 UTC, with the time of day as the fraction; an altitude is in feet, and
// -777 means there is none. Here they meet the records' forms: metres, and ISO 8601 text.
import { finiteOrNull, leadingNumber } from './numbers.js';
import { readableTimeMs } from '../tracks/track-tooltip.js';

const NO_ALTITUDE = -777;
const METRES_PER_FOOT = 0.3048;
const EPOCH_MS = Date.UTC(1899, 11, 30);
const DAY_MS = 86400000;

/** The altitude field of an elevation in metres: feet with one decimal, or -777. */
export function altitudeField(ele) {
  const metres = finiteOrNull(ele);
  return metres === null ? String(NO_ALTITUDE) : (metres / METRES_PER_FOOT).toFixed(1);
}

/** Metres (to the millimetre) of an altitude field; null for -777 or a field without a number. */
export function altitudeOf(field) {
  const feet = leadingNumber(field);
  if (!Number.isFinite(feet) || feet === NO_ALTITUDE) return null;
  return Math.round(feet * METRES_PER_FOOT * 1000) / 1000;
}

/**
 * The date field of a time text: days with ten decimals (a step under 10 µs), or '' when the
 * text is no readable time. It is written 50 µs late, so that a reader that cuts it down to
 * whole seconds (GPSBabel does) keeps the second; ours rounds it to the millisecond.
 */
export function dateField(time) {
  const ms = readableTimeMs(time);
  if (!Number.isFinite(ms) || ms <= EPOCH_MS) return '';
  return ((ms - EPOCH_MS + 0.05) / DAY_MS).toFixed(10);
}

// A field is as precise as its decimals: OziExplorer writes seven, a step of 8.64 ms, so its
// whole seconds come back up to 4.32 ms off. Within half a step of a whole second a time is
// that second.
function halfStepMs(field) {
  const decimals = /\.(\d*)/.exec(String(field))?.[1].length ?? 0;
  return (DAY_MS / 10 ** decimals) / 2;
}

/**
 * ISO 8601 UTC text of a date field ("2007-08-13T07:52:19Z", milliseconds only when there are
 * some), or null: 0 and below are OziExplorer's "no date", and a field may hold no number or
 * one beyond the calendar.
 */
export function timeOf(field) {
  const days = leadingNumber(field);
  if (!(days > 0)) return null;
  let ms = Math.round(EPOCH_MS + days * DAY_MS);
  const second = Math.round(ms / 1000) * 1000;
  if (Math.abs(ms - second) <= halfStepMs(field)) ms = second;
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return null;
  return date.toISOString().replace('.000Z', 'Z');
}
