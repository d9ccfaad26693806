// Screenshots of the main view and the frame's windows for a person to look at
// (build/screenshots/frame-*.png, kept out of git). Each window must lie inside
// the page and the page must raise no error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startProbe } from './frame-probe.js';
import { settleAnimations as settle, assertInsidePage as inside } from './screen-checks.js';

const browser = useBrowser();

test('screenshots: main view, settings (both tabs), about, help, introduction, dialog and toast', async (t) => {
  const app = await startProbe(browser, t, { config: { site: 'https://kestrune.example', mail: 'team@kestrune.example' } });
  const { page } = app;
  await page.waitForFunction(() => [...document.querySelectorAll('img.leaflet-tile')].every((i) => i.complete));
  await page.mouse.move(640, 420);
  await page.waitForTimeout(400); // the tiles' own fade-in
  await app.screenshot('frame-main');

  await page.click('#btn-settings');
  await settle(page);
  await inside(page, '#modal-settings .modal');
  await app.screenshot('frame-settings');
  await page.click('#tab-btn-colors');
  await app.screenshot('frame-settings-colors');
  await page.keyboard.press('Escape');

  await page.click('#btn-about');
  await settle(page);
  await inside(page, '#modal-about .modal');
  await app.screenshot('frame-about');
  await page.keyboard.press('Escape');

  await page.keyboard.press('?');
  await settle(page);
  await inside(page, '#shortcuts-help .help-box');
  await app.screenshot('frame-help');
  await page.click('#shortcuts-help-close');

  await page.evaluate(() => {
    localStorage.removeItem('qvl-onboarding-done');
    window.__frameProbe.showOnboarding();
  });
  await settle(page);
  await inside(page, '#onboarding .intro-box');
  await app.screenshot('frame-intro');
  await page.click('#onboarding-start');

  await page.keyboard.press('w');
  await page.evaluate(() => { window.__frameProbe.qvlConfirmDanger('Удалить набор "Основной" и все его 12 точек?'); });
  await settle(page);
  await app.screenshot('frame-dialog-toast');
  assert.deepEqual(app.errors, []);
});
