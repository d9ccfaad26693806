import { test } from 'node:test';
import assert from 'node:assert/strict';
import { toastTop, TOAST_GAP } from '../../page/frame/toast-place.js';

// A page of 1280 px width whose map runs from 44 px (under the toolbar) to 974 px.
const AREA = { top: 44, bottom: 974, width: 1280 };
const SIZE = { width: 300, height: 36 }; // spans 490..790
const bar = (left, right, top) => ({ left, right, top, bottom: top + 35 });
const BOTTOM = AREA.bottom - TOAST_GAP - SIZE.height; // 926

test('the toast keeps clear of every open title bar', () => {
  const cases = [
    ['no window', [], BOTTOM],
    ['windows at their places near the top', [bar(350, 730, 60), bar(250, 690, 60), bar(20, 480, 60)], BOTTOM],
    ['a title bar beside the toast', [bar(800, 1200, 930)], BOTTOM],
    ['a title bar dragged under it', [bar(600, 1000, 920)], 920 - TOAST_GAP - SIZE.height],
    ['two stacked under it', [bar(400, 800, 920), bar(700, 1100, 860)], 860 - TOAST_GAP - SIZE.height],
    ['a bar ending a gap above its place', [bar(400, 800, BOTTOM - TOAST_GAP - 35)], BOTTOM],
    ['bars all the way up: below the toolbar', [bar(0, 1280, 100), bar(0, 1280, 150)].concat(
      Array.from({ length: 16 }, (_, i) => bar(0, 1280, 200 + i * 48))), AREA.top + TOAST_GAP],
  ];
  for (const [what, headers, top] of cases) assert.equal(toastTop(SIZE, AREA, headers), top, what);
});
