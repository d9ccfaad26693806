// The first-start introduction on the shipped page: shown at every start until its
// button has been pressed once; Escape and the veil do not remove it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';

const browser = useBrowser();
const clock = { time: '2024-05-01T10:00:00+03:00' };

// The middle of the introduction's button, measured as soon as the veil is on the page.
function buttonCentreOnArrival(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const measure = () => {
      const button = document.getElementById('onboarding-start');
      if (!button) return false;
      const r = button.getBoundingClientRect();
      resolve({ x: r.left + r.width / 2, y: r.top + r.height / 2 });
      return true;
    };
    if (measure()) return;
    new MutationObserver((_, observer) => { if (measure()) observer.disconnect(); })
      .observe(document.body, { childList: true });
  }));
}

test('the introduction until "Начать работу" is pressed', async (t) => {
  const app = await browser.startPage(t, { clock });
  const { page } = app;
  await page.waitForSelector('#onboarding', { timeout: 5000 });
  const intro = await page.evaluate(() => ({
    title: document.querySelector('#onboarding .intro-title').textContent,
    lines: [...document.querySelectorAll('#onboarding .intro-line')].map((l) => l.textContent),
    bold: [...document.querySelectorAll('#onboarding .intro-line b')].map((b) => b.textContent),
    cap: document.querySelector('#onboarding .intro-line .key-cap').textContent,
    button: document.getElementById('onboarding-start').textContent,
    z: getComputedStyle(document.getElementById('onboarding')).zIndex,
  }));
  assert.deepEqual(intro, {
    title: 'Kestrune Desktop',
    lines: [
      '📍W — добавить точку на карту', '〜T — нарисовать трек', '⚑R — создать маршрут по точкам',
      '📥Перетащите GPX-файл на карту для импорта', '🗺Переключайте карты кнопкой в тулбаре',
      '❓Нажмите?для списка горячих клавиш',
    ],
    bold: ['W', 'T', 'R'],
    cap: '?',
    button: 'Начать работу',
    z: '7000',
  });

  await page.keyboard.press('Escape');
  await page.mouse.click(10, 400);
  assert.equal(await page.locator('#onboarding').count(), 1, 'only its button closes it');

  await t.test('closing the page with it open shows it again at the next start', async () => {
    await page.reload();
    await app.waitReady();
    await page.clock.runFor(1000);
    assert.equal(await page.locator('#onboarding').count(), 1);
    assert.equal(await page.evaluate(() => localStorage.getItem('qvl-onboarding-done')), null);
  });

  await t.test('after the button: stored, and not shown at the next start', async () => {
    await page.click('#onboarding-start');
    assert.equal(await page.locator('#onboarding').count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('qvl-onboarding-done')), '1');
    await page.reload();
    await app.waitReady();
    await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
    await page.clock.runFor(2000);
    assert.equal(await page.locator('#onboarding').count(), 0);
  });
  assert.deepEqual(app.externalRequests, []);
});

test('a window opened right after the start is not covered by the introduction', async (t) => {
  const { page } = await browser.startPage(t, { clock });
  // From data-ready on the toolbar works, so the introduction must be up by then.
  assert.equal(await page.locator('#onboarding').count(), 1, 'up before a window can be opened');
  await page.click('#onboarding-start');
  await page.click('#btn-files');
  await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  await page.clock.runFor(2000);
  assert.equal(await page.locator('#onboarding').count(), 0);
  const onTop = await page.evaluate(() => {
    const r = document.querySelector('#modal-files .modal').getBoundingClientRect();
    return !!document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('#modal-files');
  });
  assert.ok(onTop, 'the files window is the one under the pointer');
});

test('a click on its button the moment it appears closes it', async (t) => {
  const { page } = await browser.startPage(t, { clock, waitReady: false });
  const centre = await buttonCentreOnArrival(page);
  await page.mouse.click(centre.x, centre.y);
  assert.equal(await page.locator('#onboarding').count(), 0);
  assert.equal(await page.evaluate(() => localStorage.getItem('qvl-onboarding-done')), '1');
});
