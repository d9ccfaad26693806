// Text helpers shared by the waypoint display, the state document and the file readers/writers.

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
