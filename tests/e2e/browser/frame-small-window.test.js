// The frame in a small browser window: below 1280 px only the toolbar drops the words of
// its buttons, and in a short window every window keeps its header and buttons in view
// while its body scrolls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { useBrowser } from './harness.js';
import { startProbe, recordToasts, toastsShown } from './frame-probe.js';

const browser = useBrowser();

const finishAnimations = (page) => page.evaluate(() => {
  for (const a of document.getAnimations()) if (a.effect.getComputedTiming().endTime !== Infinity) a.finish();
});

test('below 1280 px the toolbar shows only the emoji; the settings and about windows keep their words', async (t) => {
  const app = await startProbe(browser, t, { viewport: { width: 1200, height: 800 } });
  const { page } = app;
  await page.click('#btn-settings');
  await page.click('#btn-about');
  await finishAnimations(page);
  const shown = await page.evaluate(() => ({
    button: document.getElementById('btn-settings').innerText.trim(),
    settingsTitle: document.querySelector('#modal-settings .modal-title').innerText,
    aboutHeading: [...document.querySelectorAll('#modal-about h4')].map((h) => h.innerText).find((s) => s.startsWith('⚙')),
  }));
  assert.deepEqual(shown, { button: '⚙', settingsTitle: '⚙ Настройки', aboutHeading: '⚙ Настройки' });
  assert.deepEqual(app.errors, []);
});

// The waypoint window keeps its bars and scrolls its table.
const INNER_SCROLLER = { 'modal-wpts': '.wpt-table-wrap' };

test('a short window: every window fits, its body scrolls, its header and buttons stay in view', async (t) => {
  const app = await startProbe(browser, t, { viewport: { width: 1280, height: 420 } });
  const { page } = app;
  const ids = await page.$$eval('.modal-overlay', (els) => els.map((e) => e.id));
  assert.equal(ids.length, 16);
  const seen = {};
  for (const id of ids) {
    seen[id] = await page.evaluate(([i, inner]) => {
      window.__frameProbe.openModal(i);
      const overlay = document.getElementById(i);
      const body = overlay.querySelector(inner || '.modal-body');
      const filler = document.createElement('div');
      filler.style.height = '2000px';
      body.appendChild(filler);
      for (const a of document.getAnimations()) if (a.effect.getComputedTiming().endTime !== Infinity) a.finish();
      // Heights only: the places and widths of the windows are fixed for 1280 px.
      const inView = (el) => {
        const r = el.getBoundingClientRect();
        return r.top >= 0 && r.bottom <= innerHeight;
      };
      const result = {
        header: inView(overlay.querySelector('.modal-header')),
        buttons: [...overlay.querySelectorAll('.modal-footer button, .wpt-footer button')].filter((b) => !inView(b)).map((b) => b.textContent),
        scrolls: body.scrollHeight > body.clientHeight && getComputedStyle(body).overflowY === 'auto',
        window: inView(overlay.querySelector('.modal')),
      };
      filler.remove();
      window.__frameProbe.closeModal(i);
      return result;
    }, [id, INNER_SCROLLER[id]]);
  }
  const fits = { header: true, buttons: [], scrolls: true, window: true };
  assert.deepEqual(Object.entries(seen).filter(([, v]) => !isDeepStrictEqual(v, fits)), []);
  assert.deepEqual(app.errors, []);
});

test('twenty hidden maps: the question scrolls, its buttons can be pressed', async (t) => {
  const hidden = Array.from({ length: 20 }, (_, i) => `Скрытая карта ${i + 1}`);
  const app = await startProbe(browser, t, {
    viewport: { width: 1280, height: 600 },
    storage: { 'qvl-hidden-layers': hidden },
  });
  const { page } = app;
  await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  await recordToasts(page);
  await page.click('#btn-map-layer');
  await page.click('#layers-show-hidden');
  await page.waitForSelector('#modal-dialog.open');
  await finishAnimations(page);
  const box = await page.evaluate(() => {
    const r = (sel) => document.querySelector(sel).getBoundingClientRect();
    const body = document.querySelector('#modal-dialog .modal-body');
    return { ok: r('#modal-dialog-ok').bottom, window: r('#modal-dialog .modal').bottom, scrolls: body.scrollHeight > body.clientHeight };
  });
  assert.ok(box.window <= 600 && box.ok <= 600, JSON.stringify(box));
  assert.equal(box.scrolls, true);
  await page.click('#modal-dialog-ok');
  await page.waitForFunction(() => window.__toasts.length > 0);
  assert.deepEqual(await toastsShown(page), ['Все карты показаны']);
  assert.equal(await page.evaluate(() => localStorage.getItem('qvl-hidden-layers')), '[]');
  assert.deepEqual(app.errors, []);
});
