// The one place that turns XML text into a document. The page uses the browser's DOMParser;
// code running under node passes its own parser class (tests use @xmldom/xmldom).
//
// What a parser keeps of a malformed text is its own affair: the browser's keeps everything
// before the first error (plus a <parsererror> element), @xmldom/xmldom keeps nothing. The
// readers take whatever elements the document holds. Neither parser loads external entities.

/**
 * A parse function over the given DOMParser class: text -> Document, or null when the text
 * gives no document at all. Never throws.
 */
export function xmlParserFrom(DOMParserClass) {
  return function parseXml(text) {
    if (typeof DOMParserClass !== 'function') return null;
    try {
      // The options object silences @xmldom/xmldom's console reports; browsers ignore it.
      const parser = new DOMParserClass({ onError: () => {} });
      const doc = parser.parseFromString(String(text ?? ''), 'application/xml');
      return doc && doc.documentElement ? doc : null;
    } catch {
      return null;
    }
  };
}

/** Parse with the platform's DOMParser (the page's); null where there is none. */
export function parseXml(text) {
  return xmlParserFrom(globalThis.DOMParser)(text);
}
