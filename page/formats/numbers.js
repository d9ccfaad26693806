// Number forms shared by the GPX and OziExplorer readers and writers.

const LEADING_DECIMAL = /^\s*[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?/;
const LEADING_INTEGER = /^\s*[-+]?\d+/;

/** The decimal number that a text begins with ("55.7abc" gives 55.7); NaN when there is none. */
export function leadingNumber(text) {
  if (text == null) return NaN;
  if (typeof text === 'string') {
    // Fast path for what files nearly always hold, a plain decimal: when Number() reads the
    // whole text as a finite number and the text starts with a digit, "-" or "." (not with
    // white space, "+" or a 0x/0b/0o prefix), it reads exactly what the pattern would.
    const c0 = text.charCodeAt(0);
    if ((c0 >= 0x30 && c0 <= 0x39) || c0 === 0x2d || c0 === 0x2e) {
      const radix = c0 === 0x30 ? text.charCodeAt(1) | 0x20 : 0;
      if (radix !== 0x78 && radix !== 0x62 && radix !== 0x6f) {
        const n = Number(text);
        if (Number.isFinite(n)) return n;
      }
    }
  }
  const m = LEADING_DECIMAL.exec(String(text));
  return m ? Number(m[0]) : NaN;
}

const POW10 = [1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15];

/**
 * The number written in s from `from` to `to` when that is a plain decimal ("-37.6",
 * "72.758", ".5", optionally with ASCII white space around it) of at most 15 digits;
 * undefined otherwise, and then the caller reads the text the general way. Read in place,
 * with no string made: the digits as a whole number divided by a power of ten, both exact,
 * so the one rounding of the division gives the very number Number() gives.
 */
export function plainDecimalIn(s, from, to) {
  let i = from;
  let end = to;
  while (i < end && isAsciiSpace(s.charCodeAt(i))) i++;
  while (end > i && isAsciiSpace(s.charCodeAt(end - 1))) end--;
  const negative = s.charCodeAt(i) === 0x2d;
  if (negative) i++;
  let mantissa = 0;
  let digits = 0;
  let decimals = -1; // digits after the point, -1 before it
  for (; i < end; i++) {
    const c = s.charCodeAt(i);
    if (c >= 0x30 && c <= 0x39) {
      mantissa = mantissa * 10 + (c - 0x30);
      digits += 1;
      if (decimals >= 0) decimals += 1;
    } else if (c === 0x2e && decimals < 0) {
      decimals = 0;
    } else {
      return undefined;
    }
  }
  if (digits === 0 || digits > 15) return undefined;
  const value = decimals > 0 ? mantissa / POW10[decimals] : mantissa;
  return negative ? -value : value;
}

const isAsciiSpace = (c) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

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
