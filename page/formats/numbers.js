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
