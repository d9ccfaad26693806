// The ruler: segment labels with length and bearing, the running total in the toast,
// the measurement cleared whenever the mode leaves "ruler", and a fresh measurement
// from the map menu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startMenusProbe, setView, menuView } from './menus-probe.js';

const browser = useBrowser();

// At zoom 16 on the equator one pixel is 2π · 6,371,000 m / 2^24 = 2.386 m on the sphere
// of the distance rule: 419 px is 999.7 m, due east.
const M_PER_PX = (2 * Math.PI * 6371000) / (256 * 2 ** 16);
const STEP_PX = 419;

function rulerView(page) {
  return page.evaluate(() => {
    const orange = [...document.querySelectorAll('.leaflet-overlay-pane path')].filter((p) => p.getAttribute('stroke') === '#ff6a00');
    return {
      state: window.__menus.ruler.rulerState(),
      // a removed label is made transparent at once and leaves the page after its fade
      labels: [...document.querySelectorAll('.ruler-label')].filter((el) => el.style.opacity !== '0').map((el) => el.textContent),
      circles: orange.filter((p) => !p.getAttribute('stroke-dasharray')).length,
      dashed: orange.filter((p) => p.getAttribute('stroke-dasharray') === '6 4').length,
      mode: window.__menus.store.currentMode,
    };
  });
}

async function mapCentre(page) {
  const r = await page.locator('#map').boundingBox();
  return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
}

async function measureThree(page) {
  const c = await mapCentre(page);
  await page.keyboard.press('m');
  for (const dx of [-STEP_PX, 0, STEP_PX]) await page.mouse.click(c.x + dx, c.y);
  return c;
}

test('three points 1 km apart: labels, toasts and look', async (t) => {
  const app = await startMenusProbe(browser, t);
  const { page } = app;
  await setView(page, 0, 0, 16);
  await recordToasts(page);
  const c = await measureThree(page);

  assert.deepEqual(await toastsShown(page), [
    'Режим: Линейка',
    '📐 Линейка: 0.00 км · 1 точка (ESC — сброс)',
    '📐 Линейка: 1.00 км · 2 точек (ESC — сброс)',
    '📐 Линейка: 2.00 км · 3 точек (ESC — сброс)',
  ]);
  const v = await rulerView(page);
  assert.deepEqual(v.labels, ['1.00 км · 90°', '1.00 км · 90°']);
  assert.deepEqual({ circles: v.circles, dashed: v.dashed, lines: v.state.lines, markers: v.state.markers }, { circles: 3, dashed: 2, lines: 2, markers: 5 });
  assert.ok(Math.abs(v.state.totalDist - 2 * STEP_PX * M_PER_PX) < 0.5, `total ${v.state.totalDist}`);

  // Each label sits centred on its segment's middle, in the ruler's look, with no tip.
  const looks = await page.evaluate(() => [...document.querySelectorAll('.ruler-label')].map((el) => {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    const tip = getComputedStyle(el, '::before');
    return {
      cx: r.left + r.width / 2, cy: r.top + r.height / 2,
      look: [s.backgroundColor, s.color, s.fontSize, s.fontWeight, s.padding, s.borderRadius, s.borderStyle, s.boxShadow].join(' | '),
      tip: tip.content === 'none' || tip.display === 'none' || tip.borderTopColor === 'rgba(0, 0, 0, 0)' && tip.borderBottomColor === 'rgba(0, 0, 0, 0)',
    };
  }));
  const mids = [c.x - STEP_PX / 2, c.x + STEP_PX / 2];
  looks.forEach((l, i) => {
    assert.ok(Math.abs(l.cx - mids[i]) <= 1 && Math.abs(l.cy - c.y) <= 1, `label ${i} at ${l.cx},${l.cy}`);
    assert.equal(l.look, 'rgba(255, 106, 0, 0.9) | rgb(255, 255, 255) | 11px | 600 | 2px 6px | 4px | none | rgba(0, 0, 0, 0.4) 0px 2px 6px 0px');
    assert.ok(l.tip, 'no pointer tip');
  });
  await page.evaluate(() => document.getElementById('toast').classList.remove('show'));
  await app.screenshot('ruler-three-points');

  // Choosing the ruler again keeps the measurement.
  await page.keyboard.press('m');
  assert.equal((await rulerView(page)).state.points.length, 3);
});

test('leaving the ruler mode in any way removes every line, point and label', async (t) => {
  const { page } = await startMenusProbe(browser, t);
  await setView(page, 0, 0, 16);
  const cases = [
    { name: 'Escape', leave: () => page.keyboard.press('Escape'), mode: 'hand' },
    { name: 'H', leave: () => page.keyboard.press('h'), mode: 'hand' },
    { name: 'another mode (W)', leave: () => page.keyboard.press('w'), mode: 'waypoint' },
    { name: 'the 🧭 button', leave: () => page.click('#btn-hand'), mode: 'hand' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await measureThree(page);
      assert.equal((await rulerView(page)).labels.length, 2);
      await c.leave();
      assert.deepEqual(await rulerView(page), {
        state: { points: [], totalDist: 0, lines: 0, markers: 0 }, labels: [], circles: 0, dashed: 0, mode: c.mode,
      });
      await page.keyboard.press('Escape');
    });
  }

  await t.test('a new measurement after clearing starts at 0 again', async () => {
    await recordToasts(page);
    await measureThree(page);
    assert.equal((await toastsShown(page)).at(-1), '📐 Линейка: 2.00 км · 3 точек (ESC — сброс)');
  });
});

test('"📐 Измерить расстояние отсюда" starts a new measurement at the menu\'s point', async (t) => {
  const { page } = await startMenusProbe(browser, t);
  await setView(page, 0, 0, 16);
  await measureThree(page); // an earlier measurement, still in ruler mode
  const c = await mapCentre(page);
  await recordToasts(page);
  await page.mouse.click(c.x + 100, c.y + 100, { button: 'right' });
  assert.deepEqual((await menuView(page)).open, ['ctx-menu-map']);
  await page.click('#ctx-map-ruler');

  const v = await rulerView(page);
  assert.equal(v.mode, 'ruler');
  assert.deepEqual({ points: v.state.points.length, labels: v.labels, circles: v.circles }, { points: 1, labels: [], circles: 1 });
  assert.equal((await toastsShown(page)).at(-1), '📐 Линейка: 0.00 км · 1 точка (ESC — сброс)');
  assert.deepEqual((await menuView(page)).open, []);
  // the next click measures from the menu's point
  await page.mouse.click(c.x + 100 + STEP_PX, c.y + 100);
  assert.deepEqual((await rulerView(page)).labels, ['1.00 км · 90°']);

  // from navigation mode the same item switches to the ruler
  await page.keyboard.press('Escape');
  await page.mouse.click(c.x, c.y, { button: 'right' });
  await page.click('#ctx-map-ruler');
  assert.deepEqual(await page.evaluate(() => [window.__menus.store.currentMode, document.getElementById('sb-mode').textContent]), ['ruler', 'Линейка']);
});
