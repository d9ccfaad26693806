// Map descriptions in XML (`importLocusXml`): a tile layer described by its name, URL
// template, highest zoom and row order, as Locus Map, RMaps and SAS.Planet write them.
// Elements are found by local name anywhere in the document, the first in document order:
//   name                  the layer's name (else the file name without its last extension)
//   url                   the template; "{$z}", "{$x}", "{$y}" (Locus Map, RMaps) and
//                         "{$zoom}" (SAS.Planet) become "{z}", "{x}", "{y}"
//   maxZoom or max_zoom   the highest zoom (18 when missing, not a number or 0)
//   tms                   "true" when rows count from the south
import { showToast } from '../frame/toast.js';
import { appendCustomLayer, hideAddCustomLayer, maxZoomOf, refuseTemplate } from './custom-layers.js';

// The first element (document order) whose local name is one of `names`.
function firstElement(root, names) {
  const stack = [root];
  while (stack.length) {
    const node = stack.shift();
    if (node.nodeType === 1 && names.includes(node.localName)) return node;
    if (node.childNodes) stack.unshift(...Array.from(node.childNodes).filter((c) => c.nodeType === 1));
  }
  return null;
}

const textOf = (el) => (el ? String(el.textContent || '').trim() : '');

// The line a parser's report names: "error on line 12 at column 5" (WebKit, Chromium),
// "Line Number 12, Column 5" (Firefox), "[line:12,col:5]"; null when it names none.
export function parseErrorLine(report) {
  const found = /line(?:\s+number)?\s*[:\s]\s*(\d+)/i.exec(String(report ?? ''));
  return found ? Number(found[1]) : null;
}

// The parser's own report is English and long: the user gets the line and the file.
function parseFailure(report, fileName) {
  const line = parseErrorLine(report);
  return new Error(line ? `строка ${line} — файл «${fileName}»` : `файл «${fileName}» не является XML-документом`);
}

function parseXml(text, fileName) {
  let doc;
  try {
    doc = new DOMParser().parseFromString(String(text ?? ''), 'application/xml');
  } catch (e) {
    throw parseFailure(e && e.message, fileName); // parsers outside the browser throw
  }
  const error = doc.getElementsByTagName('parsererror')[0];
  if (error || !doc.documentElement) throw parseFailure(textOf(error), fileName);
  return doc;
}

const fileStem = (fileName) => String(fileName ?? '').replace(/\.[^.]*$/, '');

// The browser's parser expands entities declared in a document type: nested ones ("billion
// laughs") make a file of a few hundred bytes take minutes and gigabytes. No map description
// needs a declaration, so any is refused before parsing.
const DECLARATION = /<!(?:DOCTYPE|ENTITY)/i;

// { name, url, maxZoom, tms } of a description; throws on a document that is not XML or
// that declares a document type or entities.
export function parseMapDescription(text, fileName) {
  if (DECLARATION.test(String(text ?? ''))) {
    throw new Error(`в файле «${fileName}» есть объявление <!DOCTYPE> или <!ENTITY>; такие описания карт не принимаются`);
  }
  const root = parseXml(text, fileName).documentElement;
  const url = textOf(firstElement(root, ['url']))
    .replaceAll('{$z}', '{z}').replaceAll('{$x}', '{x}').replaceAll('{$y}', '{y}').replaceAll('{$zoom}', '{z}');
  return {
    name: textOf(firstElement(root, ['name'])) || fileStem(fileName),
    url,
    maxZoom: maxZoomOf(textOf(firstElement(root, ['maxZoom', 'max_zoom']))),
    tms: textOf(firstElement(root, ['tms'])).toLowerCase() === 'true',
  };
}

export function importLocusXml(text, fileName) {
  let found;
  try {
    found = parseMapDescription(text, fileName);
  } catch (e) {
    showToast(`⚠ Ошибка разбора XML: ${e && e.message ? e.message : e}`);
    return false;
  }
  if (refuseTemplate(found.url, '⚠ URL в XML не содержит {x}, {y}, {z}')) return false;
  appendCustomLayer({ ...found, subdomains: 'abc' });
  hideAddCustomLayer();
  showToast(`✓ Импортирована карта: ${found.name}`);
  return true;
}
