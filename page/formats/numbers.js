// Number forms shared by the GPX and OziExplorer readers and writers.

const LEADING_DECIMAL = /^\s*[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?/;
const LEADING_INTEGER = /^\s*[-+]?\d+/;

// Digits with at most one point and an optional leading minus, as GPX files nearly always
// write them: Number() reads those exactly as the pattern below would, only faster.
function isPlainDecimal(text) {
  const n = text.length;
  let i = text.charCodeAt(0) === 0x2d ? 1 : 0;
  if (i >= n) return false;
  let digits = 0;
  let points = 0;
  for (; i < n; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0x30 && c <= 0x39) digits++;
    else if (c === 0x2e && points === 0) points++;
    else return false;
  }
  return digits > 0;
}

/** The decimal number that a text begins with ("55.7abc" gives 55.7); NaN when there is none. */
export function leadingNumber(text) {
  if (text == null) return NaN;
  if (typeof text === 'string' && isPlainDecimal(text)) return Number(text);
  const m = LEADING_DECIMAL.exec(String(text));
  return m ? Number(m[0]) : NaN;
}

/** The integer that a text begins with ("12.7" gives 12); NaN when there is none. */
export function leadingInteger(text) {
  if (text == null) return NaN;
  const m = LEADING_INTEGER.exec(String(text));
  return m ? Number(m[0]) : NaN;
}

/** Degrees with exactly six decimals, rounded; never "-0.000000". */
export function fixed6(value) {
  const s = Number(value).toFixed(6);
  return s === '-0.000000' ? '0.000000' : s;
}

/** A finite number from a number or a numeric text; null otherwise (NaN, empty, missing). */
export function finiteOrNull(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}
