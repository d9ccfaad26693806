// The monitoring markers' label images, packed row by row into a few shared canvases.
// A canvas of its own per label cost some 0.3 ms to make and as much again when first
// drawn from (every canvas a source to copy); a place in a shared page costs a tenth.
const PAGE_PX = 1024; // an atlas page's side in device pixels
const GAP_PX = 1; // between images, so that none bleeds into its neighbour

export function createLabelAtlas() {
  let pages = [];
  let page = null;

  function newPage(minWidth, minHeight) {
    const c = document.createElement('canvas');
    c.width = Math.max(PAGE_PX, minWidth);
    c.height = Math.max(PAGE_PX, minHeight);
    page = { c, ctx: c.getContext('2d'), x: 0, y: 0, rowHeight: 0 };
    pages.push(page);
    return page;
  }

  // A place of sw × sh device pixels: on the current row, else a new row, else a new page.
  function place(sw, sh) {
    let p = page || newPage(sw, sh);
    if (p.x + sw > p.c.width) {
      p.x = 0;
      p.y += p.rowHeight + GAP_PX;
      p.rowHeight = 0;
    }
    if (p.y + sh > p.c.height) p = newPage(sw, sh);
    const at = { c: p.c, ctx: p.ctx, sx: p.x, sy: p.y };
    p.x += sw + GAP_PX;
    p.rowHeight = Math.max(p.rowHeight, sh);
    return at;
  }

  return {
    /**
     * An image of w × h CSS pixels drawn by paint(ctx) in its own box from (0, 0):
     * { c, sx, sy, sw, sh } (the page and the box in its pixels) with w and h.
     */
    make(w, h, paint) {
      const ratio = globalThis.devicePixelRatio || 1;
      const sw = Math.ceil(w * ratio);
      const sh = Math.ceil(h * ratio);
      const { c, ctx, sx, sy } = place(sw, sh);
      ctx.save();
      ctx.setTransform(ratio, 0, 0, ratio, sx, sy);
      ctx.beginPath();
      ctx.rect(0, 0, w, h);
      ctx.clip();
      paint(ctx);
      ctx.restore();
      return { c, sx, sy, sw, sh, w, h };
    },

    /** Drops every image and page. */
    clear() {
      pages = [];
      page = null;
    },
  };
}
