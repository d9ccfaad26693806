// Where a context menu goes and what it copies. Numbers in, numbers or text out.

/**
 * The menu's top-left corner at the pointer, moved left and up so that it is at most at
 * (window width − right, window height − bottom) and never above or left of the window.
 */
export function clampMenuPosition(x, y, viewport, limits) {
  const maxLeft = viewport.width - limits.right;
  const maxTop = viewport.height - limits.bottom;
  return {
    left: Math.max(0, Math.min(x, maxLeft)),
    top: Math.max(0, Math.min(y, maxTop)),
  };
}

/** The three menus' limits near the right and bottom edges of the window, in pixels. */
export const WAYPOINT_MENU_LIMITS = Object.freeze({ right: 180, bottom: 200 });
export const TRACK_MENU_LIMITS = Object.freeze({ right: 160, bottom: 80 });
export const MAP_MENU_LIMITS = WAYPOINT_MENU_LIMITS;

/** The text "Копировать координаты" puts on the clipboard: "55.75000, 37.62000". */
export const coordsCopyText = (lat, lng) => Number(lat).toFixed(5) + ', ' + Number(lng).toFixed(5);

/**
 * A placed menu of the given size moved left and up just enough to end inside the
 * window; never above or left of it.
 */
export function fitInside(pos, size, viewport) {
  return {
    left: Math.max(0, Math.min(pos.left, viewport.width - size.width)),
    top: Math.max(0, Math.min(pos.top, viewport.height - size.height)),
  };
}
