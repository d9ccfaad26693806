// Text as files hold it: the bytes of a chosen or dropped file decoded to text, and the text
// that writers may put out. Writers write UTF-8 (OziExplorer files also Windows-1251, as the
// settings choose: code-page.js); readers take what the files of other programs hold:
//   GPX   the encoding its XML declaration names (windows-1251, koi8-r, iso-8859-x, UTF-16
//         with its byte order mark...); UTF-8 when none is named. A file that names none or
//         UTF-8 but is not valid UTF-8 is read as an 8-bit file below.
//   WPT, PLT, RTE (and anything else)   UTF-8 when the bytes are valid UTF-8; otherwise the
//         8-bit code page that the bytes show: Windows-1251 for Cyrillic, Windows-1252 for
//         Western text (guessCodePage).
// A byte order mark names its own encoding and stays in the text (U+FEFF): the readers remove
// it, and a kept GPX file keeps its text as read.
import { fileExtension } from './file-paths.js';

const UTF8 = 'utf-8';
const CYRILLIC = 'windows-1251';
const WESTERN = 'windows-1252';

const decode = (label, bytes, fatal = false) => new TextDecoder(label, { fatal, ignoreBOM: true }).decode(bytes);

/** The encoding that a byte order mark names, or null. */
function bomEncoding(b) {
  if (b.length >= 3 && b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf) return UTF8;
  if (b.length >= 2 && b[0] === 0xff && b[1] === 0xfe) return 'utf-16le';
  if (b.length >= 2 && b[0] === 0xfe && b[1] === 0xff) return 'utf-16be';
  return null;
}

/** UTF-8 text of the bytes, or null when they are not valid UTF-8. */
function strictUtf8(bytes) {
  try {
    return decode(UTF8, bytes, true);
  } catch {
    return null;
  }
}

// Bytes that are letters in both code pages: А..я (Windows-1251) or À..ÿ (Windows-1252), and
// Ё, ё (0xA8, 0xB8 in Windows-1251).
const isHighLetter = (c) => c >= 0xc0 || c === 0xa8 || c === 0xb8;
const isAsciiLetter = (c) => (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);

/**
 * Windows-1251 or Windows-1252 for 8-bit text, told apart by where its non-ASCII letters
 * stand. Both code pages put their letters at 0xC0..0xFF, so the byte values alone cannot
 * tell; the words can. Cyrillic words are made of such bytes only ("Брод" is four in a row,
 * next to spaces, digits or punctuation); Western words are ASCII letters with an accented
 * one among them ("Vézelay", "Zürich"). So each run of these bytes counts for Western when an
 * ASCII letter touches it and for Cyrillic when none does and it is at least two long; a single
 * byte between non-letters ("в", "à") counts for neither. Cyrillic wins ties, the nothing-to-go-on
 * case included: this is the legacy code page of the people who use the program.
 */
export function guessCodePage(bytes) {
  let cyrillic = 0;
  let western = 0;
  const n = bytes.length;
  for (let i = 0; i < n; i++) {
    if (!isHighLetter(bytes[i])) continue;
    const start = i;
    while (i + 1 < n && isHighLetter(bytes[i + 1])) i++;
    const touchesLatin = (start > 0 && isAsciiLetter(bytes[start - 1])) || (i + 1 < n && isAsciiLetter(bytes[i + 1]));
    if (touchesLatin) western++;
    else if (i > start) cyrillic++;
  }
  return western > cyrillic ? WESTERN : CYRILLIC;
}

/** Text of bytes without a stated encoding: UTF-8 when they are valid UTF-8, else 8-bit. */
function decodeUnlabelled(bytes) {
  const utf8 = strictUtf8(bytes);
  return utf8 !== null ? utf8 : decode(guessCodePage(bytes), bytes);
}

// The declaration as ASCII-compatible bytes show it; UTF-16 without a byte order mark shows
// "<?xml" as 3C 00 3F 00 (little endian) or 00 3C 00 3F (big endian).
const DECLARATION = /^<\?xml\s[^>]*?\bencoding\s*=\s*(["'])([A-Za-z][A-Za-z0-9._:-]*)\1/;

/** The encoding label that an XML declaration names in the bytes, or null. */
function declaredXmlEncoding(bytes) {
  const head = decode('latin1', bytes.subarray(0, 512));
  const m = DECLARATION.exec(head);
  return m ? m[2].toLowerCase() : null;
}

/** An encoding label that this engine decodes, in its canonical name; null for others. */
function knownEncoding(label) {
  try {
    return new TextDecoder(label).encoding;
  } catch {
    return null;
  }
}

function decodeXmlText(bytes) {
  const bom = bomEncoding(bytes);
  if (bom) return decode(bom, bytes);
  if (bytes.length >= 4 && bytes[0] === 0x3c && bytes[1] === 0 && bytes[2] === 0x3f && bytes[3] === 0) return decode('utf-16le', bytes);
  if (bytes.length >= 4 && bytes[0] === 0 && bytes[1] === 0x3c && bytes[2] === 0 && bytes[3] === 0x3f) return decode('utf-16be', bytes);
  const declared = knownEncoding(declaredXmlEncoding(bytes));
  // A declaration readable as ASCII cannot stand in UTF-16; nor is UTF-8 a code page to trust
  // blindly: text that is not valid UTF-8 is read as an 8-bit file, not filled with U+FFFD.
  if (!declared || declared === UTF8 || declared.startsWith('utf-16')) return decodeUnlabelled(bytes);
  return decode(declared, bytes);
}

// The text now lives as Unicode and is written as UTF-8 wherever it goes (a kept GPX file is
// written back after a sync pull); its declaration must not keep naming another encoding.
const DECLARED_ENCODING = /^(\uFEFF?<\?xml\s[^>]*?\bencoding\s*=\s*)(["'])([^"']*)\2/;
const relabelAsUtf8 = (text) => text.replace(DECLARED_ENCODING,
  (whole, head, quote, label) => (label.toLowerCase() === UTF8 ? whole : `${head}${quote}UTF-8${quote}`));
const decodeXml = (bytes) => relabelAsUtf8(decodeXmlText(bytes));

const XML_KINDS = new Set(['gpx', 'xml']);

/**
 * Text of a file's bytes (Uint8Array or ArrayBuffer); the name's extension chooses the rule:
 * GPX (and XML) by its declaration, every other kind by its bytes (see above).
 */
export function decodeFileText(bytes, name) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (XML_KINDS.has(fileExtension(name))) return decodeXml(b);
  const bom = bomEncoding(b);
  return bom ? decode(bom, b) : decodeUnlabelled(b);
}

/** A browser File as text, decoded by decodeFileText. */
export async function readFileAsText(file) {
  return decodeFileText(new Uint8Array(await file.arrayBuffer()), file.name);
}

const LONE_SURROGATE = /[\uD800-\uDFFF]/gu;

/**
 * Text without lone surrogates (half of a character: an emoji cut in two), which no encoding
 * can write. Writers put nothing in their place.
 */
export function wellFormedText(value) {
  return (value == null ? '' : String(value)).replace(LONE_SURROGATE, '');
}
