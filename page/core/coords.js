// Coordinate texts of the user interface: degrees and decimal minutes for display, and the
// forms accepted when a coordinate is typed.

/**
 * Degrees and minutes with three decimals, e.g. 55.7522 -> "55°45.132'N". `pos` is the
 * hemisphere letter for values of zero or more, `neg` for negative ones. Minutes that round
 * up to 60 carry into the degrees, so no text reads "…°60.000'".
 */
export function formatDm(value, pos, neg) {
  const v = Number(value);
  if (!Number.isFinite(v)) return '';
  const abs = Math.abs(v);
  let deg = Math.floor(abs);
  let minutes = ((abs - deg) * 60).toFixed(3);
  if (minutes === '60.000') {
    deg += 1;
    minutes = '0.000';
  }
  return deg + '°' + minutes + "'" + (v >= 0 ? pos : neg);
}

const DEGREES_MINUTES = /^(\d+(?:\.\d+)?)\s*[°º]\s*(\d+(?:\.\d+)?)'?$/;
const DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;

/**
 * Degrees from a typed coordinate, or NaN. Accepts a decimal comma, a trailing hemisphere
 * letter (`pos`/`neg`, any case), "D°M.m'" with "°" or "º" and decimal degrees. Minutes of 60
 * or more are taken as they are; a letter of the other axis makes the text invalid.
 */
export function parseCoordinateInput(value, pos, neg) {
  const text = String(value ?? '').trim().replace(',', '.');
  const last = text.slice(-1).toUpperCase();
  const sign = last === neg ? -1 : 1;
  const body = last === pos || last === neg ? text.slice(0, -1).trim() : text;

  const dm = DEGREES_MINUTES.exec(body);
  if (dm) return sign * (Number(dm[1]) + Number(dm[2]) / 60);
  if (DECIMAL.test(body)) return sign * Number(body);
  return NaN;
}
