// Text helpers shared by the waypoint display, the state document, the file readers/writers
// and every list that shows a count.

const BOM = '\uFEFF';

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** Text of any value (empty for null/undefined) safe to put into generated markup. */
export function escapeHtml(value) {
  const text = value == null ? '' : String(value);
  return text.replace(/[&<>"']/g, (ch) => HTML_ESCAPES[ch]);
}

/** Like escapeHtml, but with the XML entity for the apostrophe. */
export function escapeXml(value) {
  return escapeHtml(value).replace(/&#39;/g, '&apos;');
}

/** Text of any value (empty for null/undefined) without one leading byte order mark. */
export function normalizeText(value) {
  const text = value == null ? '' : String(value);
  return text.startsWith(BOM) ? text.slice(1) : text;
}

/** Removes one leading byte order mark from a file's text (files are read as UTF-8 text). */
export function stripBom(text) {
  return normalizeText(text);
}

/** Count with Russian digit grouping. */
// Whole numbers are grouped by hand as Russian writes them (threes, no-break space, "-"
// before): the first Intl formatter of a page takes about 10 ms to load its locale data,
// which every track import would wait for. Anything else goes to Intl.
export function formatCount(n) {
  const value = Number(n);
  if (!Number.isSafeInteger(value)) return value.toLocaleString('ru-RU');
  const digits = String(Math.abs(value));
  let out = digits.slice(0, ((digits.length - 1) % 3) + 1);
  for (let i = out.length; i < digits.length; i += 3) out += '\u00a0' + digits.slice(i, i + 3);
  return value < 0 ? '-' + out : out;
}
