// Screenshots of the search results under the toolbar's box and of a drawn road route with
// the routing window (build/screenshots/search-*.png), with a few checks of what they show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startSearchProbe, fakeNominatim, fakeOsrm, osrmAnswer, place } from './search-probe.js';

const browser = useBrowser();

test('search results and a drawn road route', async (t) => {
  const app = await startSearchProbe(browser, t, { config: {} }); // loopback tiles on
  const { page, tileServer } = app;
  fakeNominatim(tileServer, {
    Тверь: [
      place(56.8587, 35.9176, 'Тверь, городской округ Тверь, Тверская область, Россия'),
      place(56.86, 35.89, 'Тверская улица, Тверь, Тверская область, Россия'),
      place(55.7652, 37.6052, "Тверская улица <b>7</b>, O'Neil, Москва, Россия"),
    ],
    Клин: [place(56.3312, 36.7286, 'Клин, городской округ Клин, Московская область, Россия')],
  });
  fakeOsrm(tileServer, (a, b) => osrmAnswer(a, b, { distance: 161234, duration: 5400, n: 30 }));
  await page.fill('#search-input', 'Тверь');
  await page.waitForFunction(() => document.querySelectorAll('#search-results .search-result').length === 3);
  const list = await page.locator('#search-results').boundingBox();
  const box = await page.locator('#search-input').boundingBox();
  assert.ok(list.y >= box.y + box.height && Math.abs(list.x + list.width - (box.x + box.width)) <= 1, 'below the box, right edges aligned');
  await app.screenshot('search-results');

  await page.locator('.search-result').nth(0).locator('button[title="Маршрут отсюда"]').click();
  await page.fill('#route-to-input', 'Клин');
  await page.click('#route-build');
  await page.waitForFunction(() => !document.getElementById('routing-info').hidden);
  await page.waitForTimeout(600); // the fit's animation
  const ends = await page.evaluate(() => [...document.querySelectorAll('.route-end')].map((e) => {
    const r = e.getBoundingClientRect();
    return [e.textContent, r.width, getComputedStyle(e).backgroundColor];
  }));
  assert.deepEqual(ends, [['A', 18, 'rgb(74, 223, 122)'], ['B', 18, 'rgb(224, 112, 112)']]);
  await app.screenshot('search-road-route');
  assert.deepEqual(app.errors, []);
});
