// Display texts of the race report's figures: durations, speeds (held in m/s, shown in
// km/h) and distances (held in metres, shown in km), and the export's file name.

const isNumber = (v) => typeof v === 'number' && !Number.isNaN(v);
const two = (n) => String(n).padStart(2, '0');

/** "1:02:05" with hours, "1:05" without; "—" when missing, not a number or negative. */
export function rrFmtTime(sec) {
  if (!isNumber(sec) || sec < 0 || sec === Infinity) return '—';
  const h = Math.floor(sec / 3600);
  const m = Math.floor((sec - h * 3600) / 60);
  const s = Math.floor(sec - h * 3600 - m * 60);
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

/** km/h with one decimal, number only; "—" when missing or not a number. */
export function rrFmtSpeed(mps) {
  return isNumber(mps) ? (mps * 3.6).toFixed(1) : '—';
}

/** km with two decimals, number only; "—" when missing. */
export function rrFmtDist(m) {
  return isNumber(m) ? (m / 1000).toFixed(2) : '—';
}

/** Whole metres of an elevation sum. */
export const rrFmtMetres = (m) => String(Math.round(isNumber(m) ? m : 0));

// Latin letters, digits and the Russian alphabet stay; everything else becomes "_".
const UNSAFE_NAME_CHARS = /[^A-Za-z0-9А-Яа-яЁё]/g;

/** "report_" + the track name with unsafe characters as "_" + ".html" ("Гонка 1/2" -> report_Гонка_1_2.html). */
export function reportFileName(trackName) {
  // Whole code points: an emoji becomes one "_", not two.
  return 'report_' + Array.from(String(trackName ?? ''), (ch) => ch.replace(UNSAFE_NAME_CHARS, '_')).join('') + '.html';
}

/** Local time of day as hh:mm:ss. */
export const clockText = (date) => `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;

/** Day.month.year with two-digit day and month (the Russian short date). */
export const shortDate = (date) => `${two(date.getDate())}.${two(date.getMonth() + 1)}.${date.getFullYear()}`;
