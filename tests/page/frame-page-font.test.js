// The host tells the page whether its first font is installed by that family's name; the
// style sheet must name the same family first, and fall back to the sans-serif alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const read = (p) => readFileSync(new URL(`../../${p}`, import.meta.url), 'utf8');

test('the page font the host looks for is the one the style sheet names first', () => {
  const hostFamily = read('host/core/page_font.h').match(/kPageFontFamily = "([^"]+)"/)[1];
  const css = read('page/frame/base.css');
  const stack = css.match(/:root \{[^}]*--page-font: ([^;]+);/)[1];
  assert.equal(stack, `"${hostFamily}", sans-serif`);
  assert.match(css, /:root\[data-page-font="system"\] \{ --page-font: sans-serif; \}/);
  assert.match(css, /html, body \{[^}]*font-family: var\(--page-font\)/);
});
