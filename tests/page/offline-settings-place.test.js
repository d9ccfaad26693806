// The download-settings window beside the area just drawn, or the map moved so it stays free.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { settingsPlace } from '../../page/offline/settings-place.js';

const SPACE = { left: 0, top: 60, right: 1600, bottom: 1000 };
const SIZE = { width: 440, height: 600 };
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

test('the window never covers the area: beside it, or the map moved into the free part', () => {
  for (const [what, area, want] of [
    ['room on the right', { left: 200, top: 300, right: 500, bottom: 500 }, { left: 512, top: 300, pan: [0, 0] }],
    ['room on the left only', { left: 1000, top: 100, right: 1400, bottom: 300 }, { left: 548, top: 100, pan: [0, 0] }],
    ['low area: the window kept on the page', { left: 100, top: 900, right: 300, bottom: 950 }, { left: 312, top: 400, pan: [0, 0] }],
    ['area across the middle: window right, map moved left', { left: 300, top: 200, right: 1200, bottom: 600 }, { left: 1160, top: 200, pan: [176, 0] }],
  ]) {
    const got = settingsPlace(area, SIZE, SPACE);
    assert.deepEqual(got, want, what);
    const moved = { left: area.left - got.pan[0], right: area.right - got.pan[0], top: area.top, bottom: area.bottom };
    const win = { left: got.left, top: got.top, right: got.left + SIZE.width, bottom: got.top + SIZE.height };
    assert.equal(overlaps(moved, win), false, what);
  }
});
