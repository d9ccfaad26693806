// A small XML reader for GPX files: elements, attributes and text, nothing more. It exists
// because the browser's DOMParser spends most of a large track import building a full DOM;
// this one builds only the elements and leaves everything else in the text it came from.
//
// The nodes answer the few DOM calls that gpx-read.js makes (nodeType, localName,
// firstChild, nextSibling, getAttribute, getElementsByTagNameNS with "*", textContent), so
// the reader works over this tree and over a real DOM alike. Only elements are nodes: an
// element remembers where its attributes and its content stand in the text, and reads them
// when asked. That keeps a 100,000-point track down to one small object per element, which
// is most of the speed (building text nodes and attribute maps cost more than the scanning).
//
// Rules: element names are matched by local name (the prefix is dropped, namespaces are not
// resolved); the five predefined entities and character references are decoded, any other
// entity is kept as written (a document type declaration is skipped, never applied, and
// nothing outside the text is ever loaded); comments and processing instructions are skipped;
// CDATA is text. At the first error (a tag that does not close, a mismatched end tag) reading
// stops and the elements read so far are kept, as a browser keeps them.

const ELEMENT = 1;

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

const skipSpace = (s, i) => {
  while (i < s.length && isSpace(s.charCodeAt(i))) i++;
  return i;
};

// A name runs to white space, "/", ">", "=" or "<"; an attribute name may hold "<". Sticky
// patterns tested (not executed) find the end without building any match.
const ELEMENT_NAME = /[^\s/>=<]*/y;
const ATTRIBUTE_NAME = /[^\s/>=]*/y;

function nameEnd(s, i, stopAtLt) {
  const re = stopAtLt ? ELEMENT_NAME : ATTRIBUTE_NAME;
  re.lastIndex = i;
  re.test(s);
  return re.lastIndex;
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

// ---- nodes ----

class ParentNode {
  constructor() {
    this.firstChild = null;
  }
  /** Descendant elements with the local name, in document order; the namespace is ignored. */
  getElementsByTagNameNS(_ns, name) {
    const out = [];
    const stack = [];
    let node = this.firstChild;
    while (node || stack.length) {
      if (!node) {
        node = stack.pop();
        continue;
      }
      if (node.localName === name) out.push(node);
      if (node.firstChild) {
        if (node.nextSibling) stack.push(node.nextSibling);
        node = node.firstChild;
        continue;
      }
      node = node.nextSibling;
    }
    return out;
  }
}

class Element extends ParentNode {
  constructor(src, localName, attrFrom, contentFrom) {
    super();
    this.nodeType = ELEMENT;
    this.localName = localName;
    this.nextSibling = null;
    this.src = src;
    this.attrFrom = attrFrom; // just after the name in the start tag
    this.contentFrom = contentFrom; // just after the start tag's ">"
    this.contentTo = contentFrom;
  }
  /** Attribute by its name as written ("lat", "xmlns:qvl"); the last one counts; null when absent. */
  getAttribute(name) {
    // The start tag was checked whole while parsing (TAG_REST), so here every attribute is
    // white space, a name, "=" with optional white space, and a quoted value.
    const s = this.src;
    let value = null;
    let i = this.attrFrom;
    for (;;) {
      i = skipSpace(s, i);
      const nameFrom = i;
      let c = s.charCodeAt(i);
      if (c === 0x2f || c === 0x3e) break; // "/>" or ">"
      while (c !== 0x3d && !isSpace(c)) c = s.charCodeAt(++i);
      const matches = i - nameFrom === name.length && s.startsWith(name, nameFrom);
      i = skipSpace(s, s.indexOf('=', i) + 1);
      const close = s.indexOf(s[i], i + 1);
      if (matches) value = decodeEntities(s.slice(i + 1, close));
      i = close + 1;
    }
    return value;
  }
  /** The text of the element and all inside it: CDATA kept, markup and comments left out. */
  get textContent() {
    const s = this.src;
    const to = this.contentTo;
    let i = this.contentFrom;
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
        i = tagEnd(s, nameEnd(s, lt + 1, true));
      }
      lt = s.indexOf('<', i);
    }
    return text;
  }
}

class LiteDocument extends ParentNode {
  constructor() {
    super();
    this.documentElement = null;
  }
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

/** Whether the end tag whose name part is [from, to) closes an element of this local name. */
function endTagCloses(s, from, to, localName) {
  from = skipSpace(s, from);
  while (to > from && isSpace(s.charCodeAt(to - 1))) to--;
  const local = localStart(s, from, to);
  return to - local === localName.length && s.startsWith(localName, local);
}

/** The document of an XML text, or null when it holds no element at all. Never throws. */
export function parseXmlLite(text) {
  const s = String(text ?? '');
  const doc = new LiteDocument();
  const names = new NameTable(s);
  // The open elements, the document first, and the last child of each.
  const open = [doc];
  const lastChild = [null];
  let pos = 0;
  let stop = s.length;
  while (pos < s.length) {
    const lt = s.indexOf('<', pos);
    if (lt < 0) break;
    const next = s.charCodeAt(lt + 1);
    if (next === 0x2f /* / */) {
      const end = s.indexOf('>', lt);
      const top = open.length - 1;
      if (end < 0 || top === 0 || !endTagCloses(s, lt + 2, end, open[top].localName)) {
        stop = lt;
        break;
      }
      open[top].contentTo = lt;
      open.pop();
      lastChild.pop();
      pos = end + 1;
      continue;
    }
    if (next === 0x3f /* ? */ || next === 0x21 /* ! */) {
      const markup = skipMarkup(s, lt);
      if (!markup) {
        stop = lt;
        break;
      }
      pos = markup.end;
      continue;
    }
    // Start tag.
    const nameTo = nameEnd(s, lt + 1, true);
    const end = nameTo > lt + 1 ? tagEnd(s, nameTo) : -1;
    const top = open.length - 1;
    if (end < 0 || (top === 0 && doc.documentElement)) {
      stop = lt;
      break;
    }
    // Attribute values are quoted, so "/" just before ">" can only close the tag itself.
    const selfClosing = s.charCodeAt(end - 2) === 0x2f;
    const el = new Element(s, names.get(localStart(s, lt + 1, nameTo), nameTo), nameTo, end);
    const parent = open[top];
    if (lastChild[top]) lastChild[top].nextSibling = el;
    else parent.firstChild = el;
    lastChild[top] = el;
    if (top === 0) doc.documentElement = el;
    if (!selfClosing) {
      open.push(el);
      lastChild.push(null);
    }
    pos = end;
  }
  // Elements left open end where reading stopped.
  for (let k = 1; k < open.length; k++) open[k].contentTo = stop;
  return doc.documentElement ? doc : null;
}
