import { test } from 'node:test';
import assert from 'node:assert/strict';
import { segmentOf, segmentMiddle, rulerSegmentText, rulerToastText, wholeDegrees } from '../../page/tools/ruler-text.js';
import { clampMenuPosition, fitInside, coordsCopyText, WAYPOINT_MENU_LIMITS, TRACK_MENU_LIMITS } from '../../page/tools/ctx-menu-place.js';
import { speedFactor, playerIntervalMs } from '../../page/tools/player-core.js';

// 1 km along the equator: 1000 / (6,371,000 · π / 180) degrees of longitude.
const KM_DEG = 1000 / ((6371000 * Math.PI) / 180);

test('ruler segments: length in km with 2 decimals and the bearing in whole degrees', () => {
  const cases = [
    { a: { lat: 0, lng: 0 }, b: { lat: 0, lng: KM_DEG }, text: '1.00 км · 90°' },
    { a: { lat: 1, lng: 0 }, b: { lat: 0, lng: 0 }, text: '111.19 км · 180°' },
    { a: { lat: 55, lng: 37 }, b: { lat: 55, lng: 37 }, text: '0.00 км · 0°' },
    { a: { lat: 0, lng: 0 }, b: { lat: 0, lng: -KM_DEG * 3 }, text: '3.00 км · 270°' },
  ];
  for (const c of cases) {
    const { metres, bearing } = segmentOf(c.a, c.b);
    assert.equal(rulerSegmentText(metres, bearing), c.text);
  }
  // a bearing just below 360 rounds to 0, never to 360
  assert.deepEqual([359.4, 359.6, 0.4, 89.5].map(wholeDegrees), [359, 0, 0, 90]);
  assert.deepEqual(segmentMiddle({ lat: 55, lng: 37 }, { lat: 56, lng: 38 }), { lat: 55.5, lng: 37.5 });
});

test('ruler toast: total with 2 decimals, "точка" for one point, "точек" otherwise', () => {
  assert.equal(rulerToastText(0, 1), '📐 Линейка: 0.00 км · 1 точка (ESC — сброс)');
  assert.equal(rulerToastText(2000, 3), '📐 Линейка: 2.00 км · 3 точек (ESC — сброс)');
  assert.equal(rulerToastText(1234.5, 2), '📐 Линейка: 1.23 км · 2 точек (ESC — сброс)');
  assert.equal(rulerToastText(5, 21), '📐 Линейка: 0.01 км · 21 точек (ESC — сброс)');
});

test('menus stay inside the window: moved left and up near the right and bottom edges', () => {
  const vp = { width: 1280, height: 800 };
  const cases = [
    { x: 300, y: 200, limits: WAYPOINT_MENU_LIMITS, want: { left: 300, top: 200 } },
    { x: 1270, y: 790, limits: WAYPOINT_MENU_LIMITS, want: { left: 1100, top: 600 } },
    { x: 1270, y: 790, limits: TRACK_MENU_LIMITS, want: { left: 1120, top: 720 } },
    { x: 1200, y: 100, limits: WAYPOINT_MENU_LIMITS, want: { left: 1100, top: 100 } },
    // a window smaller than the menu: the corner stays on the page
    { x: 50, y: 50, limits: WAYPOINT_MENU_LIMITS, vp: { width: 150, height: 150 }, want: { left: 0, top: 0 } },
  ];
  for (const c of cases) assert.deepEqual(clampMenuPosition(c.x, c.y, c.vp || vp, c.limits), c.want);
  // a menu taller than its limit allows for is moved up by what it measures
  assert.deepEqual(fitInside({ left: 1100, top: 600 }, { width: 170, height: 230 }, vp), { left: 1100, top: 570 });
  assert.deepEqual(fitInside({ left: 1200, top: 700 }, { width: 170, height: 90 }, vp), { left: 1110, top: 700 });
  assert.deepEqual(fitInside({ left: 10, top: 10 }, { width: 500, height: 900 }, vp), { left: 10, top: 0 });
});

test('copied coordinates have 5 decimals', () => {
  assert.equal(coordsCopyText(55.75, 37.62), '55.75000, 37.62000');
  assert.equal(coordsCopyText(-33.868812, -151.209296), '-33.86881, -151.20930');
});

test('player speed: the slider integer, 1 when not a number; 100 ms / s per step', () => {
  const cases = [['1', 1], ['50', 50], ['7', 7], ['', 1], ['abc', 1], [undefined, 1], ['12.7', 12], ['0', 1], ['80', 50]];
  for (const [v, s] of cases) assert.equal(speedFactor(v), s, `value ${v}`);
  assert.deepEqual([1, 2, 50].map(playerIntervalMs), [100, 50, 2]);
});
