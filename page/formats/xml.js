// The one place that turns XML text into a document for the GPX reader.
//
// The default is parseXmlLite (xml-lite.js): it builds only what the reader walks and reads a
// 100,000-point track about four times faster than the browser's DOMParser, behaves the same
// in the page and under node, keeps the elements before the first error of a malformed text
// (as browsers do) and never expands an entity other than the five predefined ones and
// character references. A real DOM parser can still be passed to the reader where wanted:
// xmlParserFrom(DOMParser) with the browser's class or @xmldom/xmldom's.

import { parseXmlLite } from './xml-lite.js';

/**
 * A parse function over the given DOMParser class: text -> Document, or null when the text
 * gives no document at all. Never throws. What a DOM parser keeps of a malformed text is its
 * own affair: browsers keep what stands before the first error, @xmldom/xmldom nothing.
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

/** The reader's default parse function. */
export const parseXml = parseXmlLite;
