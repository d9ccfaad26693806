// After the engine's page process died the host opens the page with "?recovered=<why>": the
// start-up restores as always, then the user is told why the map started anew, and the mark
// leaves the address. Without the mark nothing is said.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';

const browser = useBrowser();

const cases = [
  ['index.html?recovered=crash', '⚠ Страница программы перезапущена после сбоя; восстановлено последнее сохранение'],
  ['index.html?recovered=memory', '⚠ Страница программы перезапущена после нехватки памяти; восстановлено последнее сохранение'],
  ['index.html', null],
];

for (const [pagePath, toast] of cases) {
  test(`the start-up at ${pagePath}`, async (t) => {
    const { page } = await browser.startPage(t, { path: pagePath });
    await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
    const seen = await page.evaluate(() => [document.getElementById('toast').textContent, location.search]);
    if (toast) assert.deepEqual(seen, [toast, '']);
    else assert.ok(!seen[0].includes('перезапущена'), seen[0]);
  });
}
