// The point markers of one track as a single layer of the shared canvas renderer.
//
// Each point is drawn as a screen-sized circle (radius `radius` px, outline and fill in
// the track colour) and is hit-tested on its own, so to the user every point is a marker
// of its own; to Leaflet the whole track's points are one layer. One Leaflet object per
// point does not scale: 100,000 circle markers take about 0.4 s to redraw at every pan.
// Here the projected points live in two typed arrays, projected once per zoom; a redraw
// walks them once, skips points outside the redrawn area and points that would land on a
// pixel cell already drawn, and fills and strokes all circles as one path.
//
// The layer reads the track's point list (the same array as the record); after a change
// of the list call redraw(), after moving one point movePoint(i).
//
// Events: Leaflet fires mouseover / mousemove / mouseout / mousedown / click / contextmenu
// on the layer; `hitIndex` is the index of the point under the pointer for that event.
import {
  canvasBounds, canvasContext, fillStroke, isRedrawing, redrawArea, redrawLayerSoon,
} from '../frame/leaflet-canvas.js';

let PointsClass = null;

// Dedupe grid shared by all layers: one stamp per pixel cell, reused between redraws.
let seen = new Uint32Array(0);
let stamp = 0;

function nextStamp(cells) {
  if (seen.length < cells) seen = new Uint32Array(cells);
  stamp += 1;
  if (stamp === 0xffffffff) {
    seen.fill(0);
    stamp = 1;
  }
  return stamp;
}

function defineClass(L) {
  return L.Path.extend({
    options: {
      radius: 3,
      weight: 1,
      fill: true,
      fillOpacity: 0.7,
      // nonzero: overlapping circles of the one path fill as a union instead of cancelling.
      fillRule: 'nonzero',
      interactive: true,
    },

    initialize(points, options) {
      L.setOptions(this, options);
      this._points = points;
      this._n = 0;
      this._xs = new Float64Array(0);
      this._ys = new Float64Array(0);
      this.hitIndex = -1;
    },

    setPoints(points) {
      this._points = points;
      return this.redraw();
    },

    setRadius(radius) {
      this.options.radius = radius;
      return this.redraw();
    },

    pointCount() {
      return this._points.length;
    },

    // One point moved (dragging): only it is projected again.
    movePoint(i) {
      if (!this._map || i < 0 || i >= this._n) return this;
      const p = this._map.latLngToLayerPoint(this._points[i]);
      this._xs[i] = p.x;
      this._ys[i] = p.y;
      this._extendRaw(p.x, p.y);
      this._updateBounds();
      redrawLayerSoon(this._renderer, this);
      return this;
    },

    _extendRaw(x, y) {
      const r = this._raw;
      if (!r) {
        this._raw = { minX: x, minY: y, maxX: x, maxY: y };
        return;
      }
      if (x < r.minX) r.minX = x;
      if (x > r.maxX) r.maxX = x;
      if (y < r.minY) r.minY = y;
      if (y > r.maxY) r.maxY = y;
    },

    _project() {
      const map = this._map;
      const pts = this._points;
      const n = pts.length;
      if (this._xs.length < n) {
        this._xs = new Float64Array(n);
        this._ys = new Float64Array(n);
      }
      const crs = map.options.crs;
      const zoom = map.getZoom();
      const origin = map.getPixelOrigin();
      this._raw = null;
      for (let i = 0; i < n; i++) {
        const p = crs.latLngToPoint(pts[i], zoom);
        const x = Math.round(p.x) - origin.x;
        const y = Math.round(p.y) - origin.y;
        this._xs[i] = x;
        this._ys[i] = y;
        this._extendRaw(x, y);
      }
      this._n = n;
      this._updateBounds();
    },

    _reach() {
      return this.options.radius + this._clickTolerance();
    },

    _updateBounds() {
      const r = this._raw;
      if (!r) {
        this._pxBounds = undefined;
        return;
      }
      const w = this._reach();
      this._pxBounds = L.bounds([r.minX - w, r.minY - w], [r.maxX + w, r.maxY + w]);
    },

    _update() {
      if (this._map) this._updatePath();
    },

    _updatePath() {
      const renderer = this._renderer;
      if (!isRedrawing(renderer) || !this._n) return;
      const view = canvasBounds(renderer);
      if (!view) return;
      // The redraw area is the union of the changed layers' bounds and can reach far past
      // the canvas (a track loaded at the other end of the world): only the canvas counts,
      // which also keeps the dedupe grid the size of the canvas.
      const asked = redrawArea(renderer) || view;
      const ctx = canvasContext(renderer);
      const r = Math.max(1, Math.round(this.options.radius));
      const minX = Math.max(asked.min.x, view.min.x) - r;
      const minY = Math.max(asked.min.y, view.min.y) - r;
      const maxX = Math.min(asked.max.x, view.max.x) + r;
      const maxY = Math.min(asked.max.y, view.max.y) + r;
      if (minX > maxX || minY > maxY) return;
      // Circles whose centres fall into one cell of half the radius look like one.
      const cell = Math.max(1, Math.floor(r / 2));
      const gw = Math.ceil((maxX - minX) / cell) + 1;
      const gh = Math.ceil((maxY - minY) / cell) + 1;
      const mark = nextStamp(gw * gh);
      const xs = this._xs;
      const ys = this._ys;
      const full = Math.PI * 2;
      let drawn = 0;
      ctx.beginPath();
      for (let i = 0; i < this._n; i++) {
        const x = xs[i];
        const y = ys[i];
        if (x < minX || x > maxX || y < minY || y > maxY) continue;
        const key = ((x - minX) / cell | 0) + ((y - minY) / cell | 0) * gw;
        if (seen[key] === mark) continue;
        seen[key] = mark;
        ctx.moveTo(x + r, y);
        ctx.arc(x, y, r, 0, full);
        drawn += 1;
      }
      if (drawn) fillStroke(renderer, ctx, this);
    },

    // The nearest point within reach of the layer point p (first on a tie).
    _containsPoint(p) {
      this.hitIndex = -1;
      if (!this._pxBounds || !this._pxBounds.contains(p)) return false;
      const reach = this._reach();
      let best = -1;
      let bestD = reach * reach;
      const xs = this._xs;
      const ys = this._ys;
      for (let i = 0; i < this._n; i++) {
        const dx = xs[i] - p.x;
        if (dx > reach || dx < -reach) continue;
        const dy = ys[i] - p.y;
        const d = dx * dx + dy * dy;
        if (d < bestD || (best < 0 && d <= bestD)) {
          best = i;
          bestD = d;
        }
      }
      this.hitIndex = best;
      return best >= 0;
    },
  });
}

/** A new (not yet added) point layer over `points` with the given style. */
export function createTrackPointsLayer(points, options, L = globalThis.L) {
  if (!PointsClass) PointsClass = defineClass(L);
  return new PointsClass(points, options);
}
