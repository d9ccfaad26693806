// Where the toast stands: centred near the bottom of the map, so that it does not cover the
// title bars of the windows, which open near the top. When an open window's title bar lies
// under that place (a window dragged down), the toast moves up above it.

export const TOAST_GAP = 12;

// The toast's top edge, in page pixels. size: its { width, height }; area: { top, bottom,
// width } of the part of the page the map takes; headers: the rectangles ({ left, right,
// top, bottom }) of the open windows' title bars.
export function toastTop(size, area, headers) {
  const left = area.width / 2 - size.width / 2;
  const right = left + size.width;
  let top = area.bottom - TOAST_GAP - size.height;
  // From the lowest title bar up: moving above one can only meet those higher up.
  const across = headers.filter((r) => r.left < right && r.right > left).sort((a, b) => b.top - a.top);
  for (const r of across) {
    if (r.top < top + size.height + TOAST_GAP && r.bottom + TOAST_GAP > top) top = r.top - TOAST_GAP - size.height;
  }
  return Math.max(area.top + TOAST_GAP, top);
}

// Places the shown toast element `el` by toastTop, from the page as it is now.
export function placeToast(el, doc = document) {
  const map = doc.getElementById('map');
  const toolbar = doc.getElementById('toolbar');
  if (!map) return;
  const m = map.getBoundingClientRect();
  const area = { top: toolbar ? toolbar.getBoundingClientRect().bottom : m.top, bottom: m.bottom, width: doc.documentElement.clientWidth };
  const headers = [...doc.querySelectorAll('.modal-overlay.open .modal-header')].map((h) => h.getBoundingClientRect());
  // offset* ignore the entry slide's translation.
  el.style.top = `${Math.round(toastTop({ width: el.offsetWidth, height: el.offsetHeight }, area, headers))}px`;
}
