// Drawing a package's coverage: the tiles it holds at one zoom as a light fill and the outline
// of their union (an edge is drawn only where the neighbouring tile is absent), each kind as one
// path, so that 200,000 tiles take one fill and one stroke. Tiles outside the view are skipped.

export const COVERAGE_FILL = 'rgba(255, 120, 0, 0.14)';
export const COVERAGE_STROKE = 'rgba(255, 120, 0, 0.9)';

/**
 * The positions of an index ({ z, xy: [x0, y0, …] }) as cells: a set for neighbour tests and
 * the positions column by column, north to south, so that a column's held rows come as runs.
 * Keys x · 2^z + y are exact in a double up to zoom 26. Made once per index.
 */
export function coverageCells({ z, xy }) {
  const size = 2 ** z;
  const keys = new Set();
  for (let i = 0; i + 1 < xy.length; i += 2) keys.add(xy[i] * size + xy[i + 1]);
  const sorted = Float64Array.from(keys).sort();
  const xs = new Int32Array(sorted.length);
  const ys = new Int32Array(sorted.length);
  for (let i = 0; i < sorted.length; i++) {
    xs[i] = Math.floor(sorted[i] / size);
    ys[i] = sorted[i] - xs[i] * size;
  }
  return { z, size, keys, xs, ys };
}

// fn(y) once per y: a row edge of an ellipsoidal map costs a projection.
function memo(fn) {
  const known = new Map();
  return (y) => {
    let v = known.get(y);
    if (v === undefined) known.set(y, (v = fn(y)));
    return v;
  };
}

/**
 * Draws the cells on ctx. view: { zoom (the map's), left, top (the view's north-west corner in
 * world pixels of that zoom), width, height (CSS pixels), and for a map whose rows are not Web
 * Mercator's (Yandex's ellipsoidal Mercator) rowTop(y) → the world pixel of row y's north edge
 * and rowAt(worldY) → the row at that pixel }. A run of held rows in a column is one
 * rectangle, and its side edges are merged into one line where the neighbouring column lacks
 * several rows in a row: a few path segments per run instead of four per tile.
 */
export function drawCoverage(ctx, cells, view) {
  const { size, keys, xs, ys } = cells;
  const tile = 256 * 2 ** (view.zoom - cells.z);
  const x0 = Math.floor(view.left / tile); const x1 = Math.floor((view.left + view.width) / tile);
  const rowAt = view.rowAt || ((worldY) => worldY / tile);
  const rowTop = view.rowTop ? memo(view.rowTop) : (y) => y * tile;
  const y0 = Math.floor(rowAt(view.top)); const y1 = Math.floor(rowAt(view.top + view.height));
  // Edges on whole pixels plus a half, so that a line of width 1 covers exactly one pixel.
  const px = (x) => Math.round(x * tile - view.left) + 0.5;
  const py = (y) => Math.round(rowTop(y) - view.top) + 0.5;
  const fill = new Path2D();
  const edges = new Path2D();
  // The side of column x (at its left edge ex) facing column x + dx, for rows first..last.
  const side = (x, dx, ex, first, last) => {
    const edge = x + dx;
    let from = -1;
    for (let y = first; y <= last + 1; y++) {
      const open = y <= last && (edge < 0 || edge >= size || !keys.has(edge * size + y));
      if (open && from < 0) from = y;
      if (!open && from >= 0) {
        edges.moveTo(ex, py(from));
        edges.lineTo(ex, py(y));
        from = -1;
      }
    }
  };
  const n = xs.length;
  for (let i = 0; i < n; i++) {
    const x = xs[i]; const first = ys[i];
    if (x < x0 || x > x1 || first < y0 || first > y1) continue;
    let j = i;
    while (j + 1 < n && xs[j + 1] === x && ys[j + 1] === ys[j] + 1 && ys[j + 1] <= y1) j++;
    const last = ys[j];
    const l = px(x); const r = px(x + 1); const t = py(first); const b = py(last + 1);
    fill.rect(l - 0.5, t - 0.5, r - l, b - t); // whole pixels
    if (first === 0 || !keys.has(x * size + first - 1)) { edges.moveTo(l, t); edges.lineTo(r, t); }
    if (last === size - 1 || !keys.has(x * size + last + 1)) { edges.moveTo(l, b); edges.lineTo(r, b); }
    side(x, -1, l, first, last);
    side(x, 1, r, first, last);
    i = j;
  }
  ctx.fillStyle = COVERAGE_FILL;
  ctx.fill(fill);
  ctx.strokeStyle = COVERAGE_STROKE;
  ctx.lineWidth = 1;
  ctx.stroke(edges);
}

/** The package zoom to show at map zoom `zoom`: the nearest of minZoom..maxZoom. */
export const coverageZoom = (zoom, minZoom, maxZoom) => Math.min(maxZoom, Math.max(minZoom, Math.round(zoom)));
