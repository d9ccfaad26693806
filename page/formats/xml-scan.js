// A small XML scanner for GPX files: start and end tags one after the other, with the
// attributes and the text left where they stand in the text until someone asks for them.
// The GPX reader walks a file once through it and keeps only what it needs, so a
// 100,000-point track costs no tree of nodes at all.
//
// Rules: element names are matched by local name (the prefix is dropped, namespaces are not
// resolved); the five predefined entities and character references are decoded, any other
// entity is kept as written (a document type declaration is skipped, never applied, and
// nothing outside the text is ever loaded); comments and processing instructions are skipped;
// CDATA is text. At the first error (a tag that does not close, a mismatched end tag, a
// second root element) scanning stops; what stands before it counts, as a browser keeps it.

const DONE = 0;
export const START = 1;
export const END = 2;

const ENTITY = /&(?:(lt|gt|amp|quot|apos)|#(\d{1,7})|#x([0-9a-fA-F]{1,6}));/g;
const NAMED = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

function decodeEntities(text) {
  if (text.indexOf('&') < 0) return text;
  return text.replace(ENTITY, (whole, named, dec, hex) => {
    if (named) return NAMED[named];
    const code = dec ? Number(dec) : parseInt(hex, 16);
    return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : whole;
  });
}

// ---- scanning ----

// The characters JavaScript's \s and String#trim treat as white space.
function isSpace(c) {
  if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  if (c < 0xa0) return false;
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029
    || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

function skipSpace(s, i) {
  for (;;) {
    const c = s.charCodeAt(i);
    // ASCII white space inline; isSpace only for the rare wider characters.
    if (c === 0x20 || c === 0x0a || c === 0x09 || c === 0x0d) i++;
    else if (i < s.length && (c === 0x0b || c === 0x0c || (c >= 0xa0 && isSpace(c)))) i++;
    else return i;
  }
}

// An element name runs to white space, "/", ">", "=" or "<". A sticky pattern tested (not
// executed) finds the end without building any match.
const ELEMENT_NAME = /[^\s/>=<]*/y;

function nameEnd(s, i) {
  ELEMENT_NAME.lastIndex = i;
  ELEMENT_NAME.test(s);
  return ELEMENT_NAME.lastIndex;
}

/** Local part of the name in [from, to): just after its first colon, or from. */
function localStart(s, from, to) {
  // A loop, not indexOf: in a text without colons indexOf would run to the end every time.
  for (let i = from; i < to; i++) if (s.charCodeAt(i) === 0x3a) return i + 1;
  return from;
}

// Attributes (white space, name, "=", quoted value without "<") and the tag's end.
const TAG_REST = /(?:\s+[^\s=/>]+\s*=\s*(?:"[^"<]*"|'[^'<]*'))*\s*\/?>/y;

/** Index after the ">" of a start tag whose name ends at i; -1 when the tag does not close. */
function tagEnd(s, i) {
  TAG_REST.lastIndex = i;
  return TAG_REST.test(s) ? TAG_REST.lastIndex : -1;
}

/** Index just after a document type declaration starting at i, or -1 when it never ends. */
function skipDoctype(s, i) {
  let inSubset = false;
  let quote = '';
  for (let j = i + 9; j < s.length; j++) {
    const ch = s[j];
    if (quote) {
      if (ch === quote) quote = '';
    } else if (ch === '"' || ch === "'") quote = ch;
    else if (ch === '[') inSubset = true;
    else if (ch === ']') inSubset = false;
    else if (ch === '>' && !inSubset) return j + 1;
  }
  return -1;
}

/**
 * What stands at a "<" that opens markup other than an element: { end, cdata } for a
 * comment, a CDATA section, a processing instruction or a document type declaration
 * (end: index after it); null when it never ends or is not markup this reader knows.
 */
function skipMarkup(s, lt) {
  const next = s.charCodeAt(lt + 1);
  if (next === 0x3f /* ? */) {
    const end = s.indexOf('?>', lt + 2);
    return end < 0 ? null : { end: end + 2, cdata: false };
  }
  if (s.startsWith('<!--', lt)) {
    const end = s.indexOf('-->', lt + 4);
    return end < 0 ? null : { end: end + 3, cdata: false };
  }
  if (s.startsWith('<![CDATA[', lt)) {
    const end = s.indexOf(']]>', lt + 9);
    return end < 0 ? null : { end: end + 3, cdata: true };
  }
  if (s.startsWith('<!DOCTYPE', lt)) {
    const end = skipDoctype(s, lt);
    return end < 0 ? null : { end, cdata: false };
  }
  return null;
}

// Element names seen in this text, so that the thousands of "trkpt" share one string.
class NameTable {
  constructor(s) {
    this.s = s;
    this.buckets = new Map();
  }
  get(from, to) {
    const length = to - from;
    if (length > 64) return this.s.slice(from, to);
    const key = length * 65536 + this.s.charCodeAt(from);
    let bucket = this.buckets.get(key);
    if (!bucket) this.buckets.set(key, (bucket = []));
    for (let k = 0; k < bucket.length; k++) if (this.s.startsWith(bucket[k], from)) return bucket[k];
    const name = this.s.slice(from, to);
    if (bucket.length < 8) bucket.push(name);
    return name;
  }
}

/** Whether s holds at i the same `length` characters as at `from`. */
function sameName(s, i, from, length) {
  for (let k = 0; k < length; k++) if (s.charCodeAt(i + k) !== s.charCodeAt(from + k)) return false;
  return true;
}

/** Whether the end tag whose name part is [from, to) closes an element of this local name. */
function endTagCloses(s, from, to, localName) {
  from = skipSpace(s, from);
  while (to > from && isSpace(s.charCodeAt(to - 1))) to--;
  const local = localStart(s, from, to);
  return to - local === localName.length && s.startsWith(localName, local);
}

/**
 * The tags of a text in order. next() gives START (fields: localName, depth: the number of
 * open ancestors, attrFrom: where the attributes begin, tagEnd: just after ">", selfClosing)
 * or END (depth of the element that closed, at: where its end tag begins; a self-closing
 * element gives no END) or DONE. After DONE, `depth` elements are still open and `stop` is
 * where reading ended: their content runs to there.
 */
export class XmlScanner {
  constructor(text) {
    this.s = text;
    this.pos = 0;
    this.names = new NameTable(text);
    this.open = [];
    this.rootSeen = false;
    this.stop = text.length;
    this.localName = '';
    this.depth = 0;
    this.attrFrom = 0;
    this.tagEnd = 0;
    this.selfClosing = false;
    this.at = 0;
    this.nameFrom = 0; // the qualified name of the last start tag: [nameFrom, attrFrom)
    // The children found by leafChildren(): local name, where the text begins and ends.
    this.leafNames = [];
    this.leafFrom = [];
    this.leafTo = [];
    this.leafEnd = -1; // where the parent's end tag begins
  }

  next() {
    const s = this.s;
    const open = this.open;
    while (this.pos < s.length) {
      const lt = s.indexOf('<', this.pos);
      if (lt < 0) break;
      const c = s.charCodeAt(lt + 1);
      if (c === 0x2f /* / */) {
        const end = s.indexOf('>', lt);
        if (end < 0 || open.length === 0 || !endTagCloses(s, lt + 2, end, open[open.length - 1])) return this.halt(lt);
        open.pop();
        this.depth = open.length;
        this.at = lt;
        this.pos = end + 1;
        return END;
      }
      if (c === 0x3f /* ? */ || c === 0x21 /* ! */) {
        const markup = skipMarkup(s, lt);
        if (!markup) return this.halt(lt);
        this.pos = markup.end;
        continue;
      }
      const nameTo = nameEnd(s, lt + 1);
      const end = nameTo > lt + 1 ? tagEnd(s, nameTo) : -1;
      if (end < 0 || (open.length === 0 && this.rootSeen)) return this.halt(lt);
      this.rootSeen = true;
      this.localName = this.names.get(localStart(s, lt + 1, nameTo), nameTo);
      this.nameFrom = lt + 1;
      this.depth = open.length;
      this.attrFrom = nameTo;
      this.tagEnd = end;
      // Attribute values are quoted, so "/" just before ">" can only close the tag itself.
      this.selfClosing = s.charCodeAt(end - 2) === 0x2f;
      if (!this.selfClosing) open.push(this.localName);
      this.pos = end;
      return START;
    }
    return this.halt(s.length);
  }

  /**
   * Looks at the content of the element just started, without reading it: when it is only
   * plain leaf children, <name>text</name> (no attributes, no markup in the text, the same
   * name in the end tag), with white space or text between them, up to the element's own
   * end tag written as its start tag's name, gives their number and fills leafNames,
   * leafFrom and leafTo; otherwise -1. closeLeafRun() then moves past the end tag; after
   * -1, next() goes on as if nothing was asked.
   */
  leafChildren(max) {
    const s = this.s;
    const nameFrom = this.nameFrom;
    const nameLength = this.attrFrom - nameFrom;
    let pos = this.tagEnd;
    let count = 0;
    for (;;) {
      const lt = s.indexOf('<', pos);
      if (lt < 0) return -1;
      const c = s.charCodeAt(lt + 1);
      if (c === 0x2f /* / */) {
        if (!sameName(s, lt + 2, nameFrom, nameLength) || s.charCodeAt(lt + 2 + nameLength) !== 0x3e) return -1;
        this.leafEnd = lt;
        return count;
      }
      if (c === 0x21 || c === 0x3f || count === max) return -1;
      const childTo = nameEnd(s, lt + 1);
      if (childTo === lt + 1 || s.charCodeAt(childTo) !== 0x3e) return -1;
      const close = s.indexOf('<', childTo + 1);
      const childLength = childTo - lt - 1;
      if (close < 0 || s.charCodeAt(close + 1) !== 0x2f || !sameName(s, close + 2, lt + 1, childLength)
        || s.charCodeAt(close + 2 + childLength) !== 0x3e) return -1;
      this.leafNames[count] = this.names.get(localStart(s, lt + 1, childTo), childTo);
      this.leafFrom[count] = childTo + 1;
      this.leafTo[count] = close;
      count += 1;
      pos = close + 3 + childLength;
    }
  }

  /** Moves past the end tag found by leafChildren(): an END of that element, already given. */
  closeLeafRun() {
    const end = this.leafEnd + 3 + (this.attrFrom - this.nameFrom);
    this.open.pop();
    this.depth = this.open.length;
    this.at = this.leafEnd;
    this.pos = end;
  }

  halt(at) {
    this.stop = at;
    this.pos = this.s.length;
    this.depth = this.open.length;
    return DONE;
  }
}

const spans = new Int32Array(4);
const found = [null, null];

/**
 * Where two attributes of a start tag the scanner read stand, by their names as written
 * ("lat", "xmlns:qvl"), in one walk over the tag: [firstFrom, firstTo, secondFrom,
 * secondTo] around the raw value between the quotes, -1 when absent; of a name given twice
 * the last counts. The array is reused by the next call: read it at once.
 */
export function attributeSpansOf(s, attrFrom, first, second) {
  // The scanner checked the tag whole (TAG_REST), so here every attribute is white space,
  // a name (no "=" in it), "=" with optional white space, and a quoted value.
  spans.fill(-1);
  let i = attrFrom;
  for (;;) {
    i = skipSpace(s, i);
    const c = s.charCodeAt(i);
    if (c === 0x2f || c === 0x3e) break; // "/>" or ">"
    const eq = s.indexOf('=', i);
    const slot = nameAt(s, i, eq, first) ? 0 : second !== null && nameAt(s, i, eq, second) ? 2 : -1;
    i = skipSpace(s, eq + 1);
    const close = s.indexOf(s[i], i + 1);
    if (slot >= 0) {
      spans[slot] = i + 1;
      spans[slot + 1] = close;
    }
    i = close + 1;
  }
  return spans;
}

/** The same two attributes as text, entities decoded: [first, second], null when absent; reused. */
export function attributesOf(s, attrFrom, first, second) {
  const at = attributeSpansOf(s, attrFrom, first, second);
  found[0] = at[0] < 0 ? null : decodeEntities(s.slice(at[0], at[1]));
  found[1] = at[2] < 0 ? null : decodeEntities(s.slice(at[2], at[3]));
  return found;
}

/** Whether the attribute name starting at i, before the "=" at eq, is `name`. */
function nameAt(s, i, eq, name) {
  if (!s.startsWith(name, i)) return false;
  const after = i + name.length;
  return after === eq || skipSpace(s, after) === eq;
}

/** The text in [from, to) of a text the scanner read: CDATA kept, markup and comments left out. */
export function textBetween(s, i, to) {
  let lt = s.indexOf('<', i);
  if (lt < 0 || lt >= to) return decodeEntities(s.slice(i, to));
  let text = '';
  while (i < to) {
    if (lt < 0 || lt >= to) {
      text += decodeEntities(s.slice(i, to));
      break;
    }
    if (lt > i) text += decodeEntities(s.slice(i, lt));
    const c = s.charCodeAt(lt + 1);
    if (c === 0x2f /* / */) {
      i = s.indexOf('>', lt) + 1;
    } else if (c === 0x3f || c === 0x21) {
      const markup = skipMarkup(s, lt);
      if (markup.cdata) text += s.slice(lt + 9, markup.end - 3);
      i = markup.end;
    } else {
      i = tagEnd(s, nameEnd(s, lt + 1));
    }
    lt = s.indexOf('<', i);
  }
  return text;
}

/**
 * An element kept as a node ({ nodeType, localName, firstChild, nextSibling, textContent }),
 * for the few places where the reader walks a small subtree the way one walks a DOM.
 */
export class XmlNode {
  constructor(s, localName, contentFrom) {
    this.nodeType = 1;
    this.localName = localName;
    this.firstChild = null;
    this.lastChild = null;
    this.nextSibling = null;
    this.s = s;
    this.contentFrom = contentFrom;
    this.contentTo = contentFrom;
  }
  append(node) {
    if (this.lastChild) this.lastChild.nextSibling = node;
    else this.firstChild = node;
    this.lastChild = node;
  }
  get textContent() {
    return textBetween(this.s, this.contentFrom, this.contentTo);
  }
}
