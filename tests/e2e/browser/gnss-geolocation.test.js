// The GPS feature in a browser: the position comes from the browser's geolocation, set
// through Chromium's own override. The car with its accuracy circle, the course from the
// move, following until the map is dragged, "Вести сюда" from a waypoint's menu, and a
// refused permission said plainly.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';

const browser = useBrowser();

const STATE = {
  version: 1,
  map: { center: { lat: 55.75, lng: 37.6 }, zoom: 16, layer: 'OpenStreetMap' },
  waypoints: [{ num: 1, name: 'Финиш', lat: 55.7527, lng: 37.6, radius: 40 }],
};

const car = (page) => page.evaluate(() => {
  const c = document.getElementById('gnss-car');
  return c && c.dataset.lat ? { lat: Number(c.dataset.lat), lng: Number(c.dataset.lng), course: Number(c.dataset.course), accuracy: Number(c.dataset.accuracy) } : null;
});

// The car's place on screen against the map's centre, in pixels.
async function offCentre(page) {
  const m = await page.locator('#map').boundingBox();
  const c = await page.locator('#gnss-car').boundingBox();
  return Math.hypot(c.x + c.width / 2 - (m.x + m.width / 2), c.y + c.height / 2 - (m.y + m.height / 2));
}

test('the browser position drives the car, the follow and the guidance', async (t) => {
  const app = await browser.startPage(t, { storage: { 'qvl-onboarding-done': '1', 'qvl-state': STATE } });
  const { page, context } = app;
  await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  await context.grantPermissions(['geolocation']);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setGeolocationOverride', { latitude: 55.75, longitude: 37.6, accuracy: 25 });
  await page.click('#btn-gnss');

  await page.waitForFunction(() => document.getElementById('gnss-car')?.dataset.lat === '55.75');
  assert.deepEqual(await car(page), { lat: 55.75, lng: 37.6, course: 0, accuracy: 25 });
  assert.equal(await page.locator('path.gnss-accuracy').count(), 1);
  assert.equal(await page.textContent('#sb-gnss'), 'Фикс 2D · спутники — · — км/ч · курс —');
  assert.ok(await offCentre(page) < 2);

  // 100 m east: the arrow turns east, the view follows.
  await cdp.send('Emulation.setGeolocationOverride', { latitude: 55.75, longitude: 37.6016, accuracy: 10 });
  await page.waitForFunction(() => document.getElementById('gnss-car')?.dataset.lng === '37.6016');
  const east = await car(page);
  assert.ok(Math.abs(east.course - 90) < 0.5, JSON.stringify(east));
  assert.match(await page.textContent('#sb-gnss'), /курс 90°$/);
  assert.ok(await offCentre(page) < 2);
  assert.equal(await page.isVisible('#gnss-follow'), false);
  await app.screenshot('gnss-browser');

  await t.test('a drag of the map stops the follow; the button brings it back', async () => {
    const m = await page.locator('#map').boundingBox();
    await page.mouse.move(m.x + m.width / 2, m.y + m.height / 2);
    await page.mouse.down();
    await page.mouse.move(m.x + m.width / 2 - 200, m.y + m.height / 2 - 100, { steps: 5 });
    await page.mouse.up();
    assert.equal(await page.isVisible('#gnss-follow'), true);
    await cdp.send('Emulation.setGeolocationOverride', { latitude: 55.7501, longitude: 37.6016, accuracy: 10 });
    await page.waitForFunction(() => document.getElementById('gnss-car')?.dataset.lat === '55.7501');
    assert.ok(await offCentre(page) > 100, 'the view stays where the user put it');
    await page.click('#gnss-follow');
    assert.ok(await offCentre(page) < 2);
    assert.equal(await page.isVisible('#gnss-follow'), false);
  });

  await t.test('"Вести сюда" leads to the waypoint and takes it inside its radius', async () => {
    await page.locator('.wpt-icon').first().click({ button: 'right' });
    await page.click('#ctx-wpt-guide');
    await cdp.send('Emulation.setGeolocationOverride', { latitude: 55.751, longitude: 37.6, accuracy: 10 });
    await page.waitForFunction(() => /^➡ Финиш: 189 м · 0° · прибытие —$/.test(document.getElementById('gnss-nav').textContent));
    await cdp.send('Emulation.setGeolocationOverride', { latitude: 55.7525, longitude: 37.6, accuracy: 10 });
    await page.waitForFunction(() => document.getElementById('toast').textContent === '🏁 Финиш: вы на месте');
    assert.equal(await page.textContent('#gnss-nav'), '');
  });

  await t.test('switched off, the car and the panel go', async () => {
    await page.click('#btn-gnss');
    assert.equal(await page.locator('#gnss-car').count(), 0);
    assert.equal(await page.isVisible('#gnss-panel'), false);
    assert.equal(await page.isVisible('#sb-gnss-field'), false);
  });
  assert.deepEqual(app.errors, []);
});

test('a refused permission is said plainly and blocks nothing', async (t) => {
  const app = await browser.startPage(t, { storage: { 'qvl-onboarding-done': '1' } });
  const { page } = app;
  await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  await page.click('#btn-gnss');
  await page.waitForFunction(() => document.getElementById('gnss-status').dataset.state === 'unreachable');
  assert.equal(await page.textContent('#gnss-status'), 'Браузер не дал доступ к местоположению');
  await page.click('#btn-hand');
  assert.equal(await page.$eval('#btn-hand', (e) => e.classList.contains('active')), true);
});
