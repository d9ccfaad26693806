// Where the download-settings window goes so that the area just drawn stays in sight (no DOM).
// All boxes are page pixels { left, top, right, bottom }; `size` is { width, height }.
const PLACE_GAP = 12;

const clamp = (v, lo, hi) => Math.max(lo, Math.min(v, hi));

// Beside the area, right first, then left; when neither side has room the window goes to
// the right edge of `space` and `pan` says how far to move the map content to the left so the
// area's middle sits in the middle of the part the window leaves free.
// → { left, top, pan: [dx, dy] } (map.panBy(pan) moves the content by −dx, −dy).
export function settingsPlace(area, size, space, gap = PLACE_GAP) {
  const top = clamp(area.top, space.top, Math.max(space.top, space.bottom - size.height));
  const right = area.right + gap;
  if (right + size.width <= space.right) return { left: right, top, pan: [0, 0] };
  const left = area.left - gap - size.width;
  if (left >= space.left) return { left, top, pan: [0, 0] };
  const at = Math.max(space.left, space.right - size.width);
  const freeMiddle = (space.left + at - gap) / 2;
  const areaMiddle = (area.left + area.right) / 2;
  return { left: at, top, pan: [Math.round(areaMiddle - freeMiddle), 0] };
}
