import { test } from 'node:test';
import assert from 'node:assert/strict';
import { escapeHtml, escapeXml, normalizeText, stripBom } from '../../page/core/text.js';

test('escapeHtml and escapeXml', () => {
  const cases = [
    // input, html, xml
    ["a'b", 'a&#39;b', 'a&apos;b'],
    ['<img src=x onerror="alert(1)">', '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;', '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;'],
    ['Tom & Jerry', 'Tom &amp; Jerry', 'Tom &amp; Jerry'],
    ['&amp; already', '&amp;amp; already', '&amp;amp; already'],
    ['КП1 «тест»', 'КП1 «тест»', 'КП1 «тест»'],
    ['', '', ''],
    [null, '', ''],
    [undefined, '', ''],
    [0, '0', '0'],
    [12.5, '12.5', '12.5'],
    [false, 'false', 'false'],
  ];
  for (const [input, html, xml] of cases) {
    assert.equal(escapeHtml(input), html, `escapeHtml(${input})`);
    assert.equal(escapeXml(input), xml, `escapeXml(${input})`);
  }
});

test('normalizeText and stripBom drop exactly one leading byte order mark', () => {
  const cases = [
    ['\uFEFF<gpx/>', '<gpx/>'],
    ['\uFEFF\uFEFFx', '\uFEFFx'],
    ['x\uFEFF', 'x\uFEFF'],
    ['plain', 'plain'],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ];
  for (const [input, expected] of cases) {
    assert.equal(normalizeText(input), expected, `normalizeText(${JSON.stringify(input)})`);
    assert.equal(stripBom(input), expected, `stripBom(${JSON.stringify(input)})`);
  }
});
