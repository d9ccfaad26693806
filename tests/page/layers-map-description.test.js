import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { DOMParser as XmlDomParser } from '@xmldom/xmldom';

// The page parses with the browser's DOMParser; here a strict one stands in for it.
let parsersMade = 0;
globalThis.DOMParser = class extends XmlDomParser {
  constructor() {
    super({ onError: (level, message) => { if (level !== 'warning') throw new Error(message); } });
    parsersMade += 1;
  }
};
const { parseMapDescription, parseErrorLine } = await import('../../page/layers/locus-import.js');
const { templateProblem, maxZoomOf } = await import('../../page/layers/custom-layers.js');

const { BILLION_LAUGHS } = await import('./map-descriptions/billion-laughs.js');

const sample = (name) => fs.readFileSync(new URL(`./map-descriptions/${name}`, import.meta.url), 'utf8');

test('map descriptions in the three forms: name, template, max zoom, TMS', () => {
  assert.deepEqual(parseMapDescription(sample('locus-provider.xml'), 'locus-provider.xml'),
    { name: 'Карелия топо', url: 'https://tiles.example.org/karelia/{z}/{x}/{y}.png', maxZoom: 16, tms: false });
  assert.deepEqual(parseMapDescription(sample('rmaps-source.xml'), 'rmaps-source.xml'),
    { name: 'Генштаб 500м', url: 'http://maps.example.net/gs500/{z}/{x}/{y}.jpg', maxZoom: 14, tms: true });
  assert.deepEqual(parseMapDescription(sample('sas-planet-map.xml'), 'Спутник.v2.xml'),
    { name: 'Спутник.v2', url: 'https://{s}.sat.example.com/tiles?z={z}&x={x}&y={y}', maxZoom: 18, tms: false });
});

test('malformed descriptions are refused; templates without placeholders or a web scheme too', () => {
  for (const text of ['<map><name>x</map>', 'просто текст', '', '<map><url>https://a/{$z}/{$x}/{$y}</url>']) {
    assert.throws(() => parseMapDescription(text, 'bad.xml'), Error, JSON.stringify(text));
  }
  // This stand-in reports no line: the parser's own English text is not passed on either.
  assert.throws(() => parseMapDescription('<map>\n  <url>a</map>', 'x.xml'), { message: 'файл «x.xml» не является XML-документом' });
  assert.equal(parseMapDescription('<map><name>Без адреса</name></map>', 'a.xml').url, '');
  assert.deepEqual(['https://a/{z}/{x}/{y}', 'https://a/{z}/{x}', 'file:///t/{z}/{x}/{y}', 'javascript:{z}{x}{y}', '//a/{z}/{x}/{y}']
    .map(templateProblem), ['', 'placeholders', 'scheme', 'scheme', 'scheme']);
  assert.deepEqual(['16', ' 7 ', '0', 'abc', '', '40', '-3', '12.9'].map(maxZoomOf), [16, 7, 18, 18, 18, 22, 1, 12]);
});

test('the line of a parse error, from the reports of the browsers\' parsers', () => {
  const cases = [
    ['This page contains the following errors:error on line 12 at column 5: Opening and ending tag mismatch: '
      + 'name line 11 and map\nBelow is a rendering of the page up to the first error.', 12],
    ['XML Parsing Error: mismatched tag. Expected: </name>.\nLocation: file:///x.xml\nLine Number 7, Column 3:', 7],
    ['[xmldom error]\tend tag name: map is not match the current start tagName:name\n@#[line:1,col:14]', 1],
    ['Document is empty', null],
    ['', null],
    [undefined, null],
  ];
  for (const [report, line] of cases) assert.equal(parseErrorLine(report), line, report);
});

test('a document type or entity declaration is refused, naming the file, before any parser sees it', () => {
  const url = '<url>https://a.example/{z}/{x}/{y}.png</url>';
  const cases = [
    ['laughs.xml', BILLION_LAUGHS],
    ['plain-doctype.xml', `<!DOCTYPE map><map>${url}</map>`],
    ['outside.xml', `<!DOCTYPE map SYSTEM "file:///etc/passwd"><map>${url}</map>`],
    ['lower.xml', `<!doctype map [<!entity x "y">]><map><name>&x;</name>${url}</map>`],
  ];
  const made = parsersMade;
  for (const [fileName, text] of cases) {
    assert.throws(() => parseMapDescription(text, fileName),
      { message: `в файле «${fileName}» есть объявление <!DOCTYPE> или <!ENTITY>; такие описания карт не принимаются` }, fileName);
  }
  assert.equal(parsersMade, made, 'refused before parsing');
});
