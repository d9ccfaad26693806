// Text to the bytes of a file in the encoding its reader expects. OziExplorer reads its files
// in the system's 8-bit code page (Windows-1251 on Russian systems) and knows no UTF-8, so
// its files can be written in either. No DOM: runs in the page and under node alike.

export const UTF8 = 'utf-8';
const CYRILLIC = 'windows-1251';
export const FILE_ENCODINGS = Object.freeze([UTF8, CYRILLIC]);

// What stands for a character the code page cannot hold, as OziExplorer itself writes it.
const UNKNOWN = 0x3f; // "?"

let cyrillicTable = null;

/** Code point -> byte of Windows-1251 above 0x7F, taken from the engine's own decoder. */
function cyrillicBytes() {
  if (cyrillicTable) return cyrillicTable;
  const decoder = new TextDecoder(CYRILLIC);
  const table = new Map();
  for (let b = 0x80; b <= 0xff; b++) {
    const ch = decoder.decode(Uint8Array.of(b));
    if (ch !== '\uFFFD') table.set(ch.codePointAt(0), b);
  }
  cyrillicTable = table;
  return table;
}

/** The Windows-1251 bytes of a text; a character the code page lacks becomes one "?". */
export function encodeCyrillic(text) {
  const table = cyrillicBytes();
  const s = text == null ? '' : String(text);
  const out = new Uint8Array(s.length); // never more bytes than UTF-16 units
  let n = 0;
  for (const ch of s) {
    const code = ch.codePointAt(0);
    out[n++] = code < 0x80 ? code : table.get(code) ?? UNKNOWN;
  }
  return out.subarray(0, n);
}

/** The bytes of a text in one of FILE_ENCODINGS; anything else counts as UTF-8. */
export function encodeFileText(text, encoding) {
  if (encoding === CYRILLIC) return encodeCyrillic(text);
  return new TextEncoder().encode(text == null ? '' : String(text));
}
