// A small XML reader for GPX files: elements, attributes and text, nothing more. It exists
// because the browser's DOMParser spends most of a large track import building a full DOM
// (about a second for 100,000 track points); this one builds only what the GPX reader walks.
//
// The nodes answer the few DOM calls that gpx-read.js makes (nodeType, localName,
// firstChild, nextSibling, getAttribute, getElementsByTagNameNS with "*", textContent), so
// the reader works over this tree and over a real DOM alike.
//
// Rules: element names are matched by local name (the prefix is dropped, namespaces are not
// resolved); the five predefined entities and character references are decoded, any other
// entity is kept as written (a document type declaration is skipped, never applied, and
// nothing outside the text is ever loaded); comments and processing instructions are skipped;
// CDATA is text. At the first error (a tag that does not close, a mismatched end tag) reading
// stops and the elements read so far are kept, as a browser keeps them.

const ELEMENT = 1;
const TEXT = 3;

class TextNode {
  constructor(data) {
    this.nodeType = TEXT;
    this.data = data;
    this.nextSibling = null;
  }
  get textContent() {
    return this.data;
  }
}

class ParentNode {
  constructor() {
    this.firstChild = null;
    this.lastChild = null;
  }
  append(node) {
    if (this.lastChild) this.lastChild.nextSibling = node;
    else this.firstChild = node;
    this.lastChild = node;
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
      if (node.nodeType === ELEMENT) {
        if (node.localName === name) out.push(node);
        if (node.firstChild) {
          if (node.nextSibling) stack.push(node.nextSibling);
          node = node.firstChild;
          continue;
        }
      }
      node = node.nextSibling;
    }
    return out;
  }
  get textContent() {
    let text = '';
    const stack = [];
    let node = this.firstChild;
    while (node || stack.length) {
      if (!node) {
        node = stack.pop();
        continue;
      }
      if (node.nodeType === TEXT) text += node.data;
      else if (node.firstChild) {
        if (node.nextSibling) stack.push(node.nextSibling);
        node = node.firstChild;
        continue;
      }
      node = node.nextSibling;
    }
    return text;
  }
}

class Element extends ParentNode {
  constructor(localName, attributes, parent) {
    super();
    this.nodeType = ELEMENT;
    this.localName = localName;
    this.attributes = attributes;
    this.parentNode = parent;
    this.nextSibling = null;
  }
  /** Attribute by its name as written ("lat", "xmlns:qvl"); null when absent. */
  getAttribute(name) {
    return Object.hasOwn(this.attributes, name) ? this.attributes[name] : null;
  }
}

class LiteDocument extends ParentNode {
  constructor() {
    super();
    this.documentElement = null;
  }
}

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

const NAME = /[^\s/>=<]+/y;
const ATTRIBUTE = /\s+([^\s=/>]+)\s*=\s*(?:"([^"<]*)"|'([^'<]*)')/y;
const TAG_END = /\s*(\/?)>/y;

const localOf = (qname) => {
  const colon = qname.indexOf(':');
  return colon < 0 ? qname : qname.slice(colon + 1);
};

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

/** The document of an XML text, or null when it holds no element at all. Never throws. */
export function parseXmlLite(text) {
  const s = String(text ?? '');
  const doc = new LiteDocument();
  let parent = doc;
  let pos = 0;
  const addText = (raw) => {
    if (parent !== doc && raw !== '') parent.append(new TextNode(decodeEntities(raw)));
  };
  while (pos < s.length) {
    const lt = s.indexOf('<', pos);
    if (lt < 0) {
      addText(s.slice(pos));
      break;
    }
    if (lt > pos) addText(s.slice(pos, lt));
    const next = s.charCodeAt(lt + 1);
    if (next === 0x2f /* / */) {
      const end = s.indexOf('>', lt);
      if (end < 0) break;
      const name = localOf(s.slice(lt + 2, end).trim());
      if (parent === doc || parent.localName !== name) break; // mismatched end tag
      parent = parent.parentNode;
      pos = end + 1;
      continue;
    }
    if (next === 0x3f /* ? */) {
      const end = s.indexOf('?>', lt + 2);
      if (end < 0) break;
      pos = end + 2;
      continue;
    }
    if (next === 0x21 /* ! */) {
      if (s.startsWith('<!--', lt)) {
        const end = s.indexOf('-->', lt + 4);
        if (end < 0) break;
        pos = end + 3;
      } else if (s.startsWith('<![CDATA[', lt)) {
        const end = s.indexOf(']]>', lt + 9);
        if (end < 0) break;
        if (parent !== doc) parent.append(new TextNode(s.slice(lt + 9, end)));
        pos = end + 3;
      } else if (s.startsWith('<!DOCTYPE', lt)) {
        pos = skipDoctype(s, lt);
        if (pos < 0) break;
      } else {
        break;
      }
      continue;
    }
    // Start tag.
    NAME.lastIndex = lt + 1;
    const m = NAME.exec(s);
    if (!m) break;
    const attributes = {};
    let at = NAME.lastIndex;
    for (;;) {
      ATTRIBUTE.lastIndex = at;
      const a = ATTRIBUTE.exec(s);
      if (!a) break;
      attributes[a[1]] = decodeEntities(a[2] !== undefined ? a[2] : a[3]);
      at = ATTRIBUTE.lastIndex;
    }
    TAG_END.lastIndex = at;
    const end = TAG_END.exec(s);
    if (!end) break;
    if (parent === doc && doc.documentElement) break; // a second root element
    const el = new Element(localOf(m[0]), attributes, parent);
    parent.append(el);
    if (parent === doc) doc.documentElement = el;
    if (end[1] !== '/') parent = el;
    pos = TAG_END.lastIndex;
  }
  return doc.documentElement ? doc : null;
}
