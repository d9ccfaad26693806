// Many waypoints as one layer of the shared canvas renderer: radius circles, icons and
// name labels drawn in the look of the HTML markers, hit-tested per icon.
//
// A DOM marker per waypoint does not scale: 20,000 of them take seconds to add and every
// zoom step moves each one. Here the positions are projected once per zoom into typed
// arrays; a redraw walks them once, skips what lies outside the redrawn part of the canvas,
// fills the circles of one style as one path, stamps each icon from a small image made
// once per colour and symbol, and writes a label only where it does not cover another.
//
// source: { list(): the waypoints to draw (the array is kept until changed() is called),
//           iconShown(wp): false while the waypoint has a DOM marker over the canvas,
//           circleOf(wp): { radius, style } or null }
// Events: mouseover / mousemove / mouseout / click / contextmenu with `hitWaypoint`.
import { DEFAULT_ICON, displayIcon } from '../core/symbols.js';
import { waypointDrawColor } from '../core/colors.js';
import { pageFont } from '../core/page-font.js';
import {
  canvasBounds, canvasContext, isRedrawing, redrawArea, redrawWholeSoon, redrawPartSoon,
} from '../frame/leaflet-canvas.js';

const DISC_RADIUS = 12;
const RING_WIDTH = 2;
const SPRITE_SIZE = 34; // disc plus its shadow (0 2px 6px), the faint outer rim of the blur cut
const LABEL_DX = 14; // label's left edge from the anchor (disc left + 25 px)
const LABEL_DY = -4; // label's middle line from the anchor (disc top + 1 px + half of 12 px)
const LABEL_HEIGHT = 12;
const LABEL_FONT_PX = 10;
const SYMBOL_FONT_PX = 12;
const LABEL_REACH = 200; // widest label counted when deciding what a redraw may touch
const HIT_CELL = 32;
const VIEW_MARGIN = 0.1; // share of the view size around it that gets icons
const CROWD_PX = 8;
const SLICE_MS = 40; // drawing time of one task before the rest goes to the next frame
const EARTH_CIRCUMFERENCE = 40075016.686;

let LayerClass = null;
const sprites = new Map();
const labelWidths = new Map();
// The disc of an icon in one colour with one symbol, drawn once and stamped many times.
function spriteFor(color, symbol) {
  const key = color + '\u0000' + symbol;
  let sprite = sprites.get(key);
  if (sprite) return sprite;
  sprite = document.createElement('canvas');
  sprite.width = SPRITE_SIZE;
  sprite.height = SPRITE_SIZE;
  const c = sprite.getContext('2d');
  const mid = SPRITE_SIZE / 2;
  c.shadowColor = 'rgba(0, 0, 0, 0.5)';
  c.shadowOffsetY = 2;
  c.shadowBlur = 6;
  c.fillStyle = '#fff';
  c.beginPath();
  c.arc(mid, mid, DISC_RADIUS, 0, Math.PI * 2);
  c.fill();
  c.shadowColor = 'transparent';
  c.fillStyle = color;
  c.beginPath();
  c.arc(mid, mid, DISC_RADIUS - RING_WIDTH, 0, Math.PI * 2);
  c.fill();
  c.save();
  c.beginPath();
  c.arc(mid, mid, DISC_RADIUS - RING_WIDTH, 0, Math.PI * 2);
  c.clip();
  c.fillStyle = '#fff';
  c.font = `bold ${SYMBOL_FONT_PX}px ${pageFont()}`;
  c.textAlign = 'center';
  c.textBaseline = 'middle';
  c.fillText(symbol, mid, mid + 1);
  c.restore();
  sprites.set(key, sprite);
  return sprite;
}

// A label's width as the sum of its characters' widths (measured once each): close enough
// to keep labels apart, and far cheaper than measuring thousands of distinct names.
function labelWidth(ctx, text) {
  let w = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    let cw = labelWidths.get(ch);
    if (cw === undefined) {
      cw = ctx.measureText(ch).width;
      labelWidths.set(ch, cw);
    }
    w += cw;
  }
  return Math.ceil(w);
}

// Metres per pixel of Web Mercator at a latitude and zoom.
const metresPerPixel = (lat, zoom) => (EARTH_CIRCUMFERENCE * Math.cos(lat * Math.PI / 180)) / (256 * 2 ** zoom);

function defineClass(L) {
  return L.Path.extend({
    options: { interactive: true, bubblingMouseEvents: false, fill: false, stroke: false },

    initialize(source, options) {
      L.setOptions(this, options);
      this._source = source;
      this._list = [];
      this._n = 0;
      this._xs = new Float64Array(0);
      this._ys = new Float64Array(0);
      this._rs = new Float64Array(0); // circle radius in pixels, 0 without circle
      this._byY = new Uint32Array(0); // indexes from north to south: southern icons on top
      this._cells = new Map();
      this.hitWaypoint = null;
    },

    /**
     * The list or a waypoint's fields changed: projected again at the next redraw (many
     * changes in one task cost one projection), and the whole canvas is redrawn.
     */
    changed() {
      this._dirty = true;
      const renderer = this._renderer;
      const b = canvasBounds(renderer);
      if (!this._map || !b) return this;
      redrawWholeSoon(renderer, L);
      this._pxBounds = L.bounds(b.min, b.max);
      return this;
    },

    _fresh() {
      if (this._dirty && this._map) this._project();
    },

    /** One waypoint moved (dragged): only its circle is projected again and redrawn. */
    moveOne(wp) {
      if (!this._map || this._dirty) return this;
      const i = this._list.indexOf(wp);
      if (i < 0) return this;
      this.redrawAround(wp);
      const map = this._map;
      const p = map.options.crs.latLngToPoint({ lat: wp.lat, lng: wp.lng }, map.getZoom());
      const origin = map.getPixelOrigin();
      this._xs[i] = Math.round(p.x) - origin.x;
      this._ys[i] = Math.round(p.y) - origin.y;
      this.redrawAround(wp);
      const reach = Math.max(this._rs[i], LABEL_REACH);
      this._pxBounds.extend(L.point(this._xs[i] - reach, this._ys[i] - reach)).extend(L.point(this._xs[i] + reach, this._ys[i] + reach));
      return this;
    },

    /** Redraws the part of the canvas around one waypoint (its icon was taken or given back). */
    redrawAround(wp) {
      const renderer = this._renderer;
      if (!this._map || !renderer) return this;
      if (this._dirty) return this.changed();
      const i = this._list.indexOf(wp);
      if (i < 0) return this;
      const r = Math.max(this._rs[i], SPRITE_SIZE);
      const b = L.bounds([this._xs[i] - r - 2, this._ys[i] - r - 2], [this._xs[i] + Math.max(r, LABEL_REACH), this._ys[i] + r + 2]);
      redrawPartSoon(renderer, b, L);
      return this;
    },

    _project() {
      this._dirty = false;
      const map = this._map;
      const list = this._source.list();
      this._list = list;
      const n = list.length;
      if (this._xs.length < n) {
        this._xs = new Float64Array(n);
        this._ys = new Float64Array(n);
        this._rs = new Float64Array(n);
        this._byY = new Uint32Array(n);
      }
      const crs = map.options.crs;
      const zoom = map.getZoom();
      const origin = map.getPixelOrigin();
      const cells = new Map();
      let minX = Infinity;
      let minY = Infinity;
      let maxX = -Infinity;
      let maxY = -Infinity;
      let reach = SPRITE_SIZE;
      // Web Mercator inline (the map's usual projection), else through the map's own CRS.
      const mercator = crs === L.CRS.EPSG3857;
      const scale = crs.scale(zoom);
      const maxLat = L.Projection.SphericalMercator.MAX_LATITUDE;
      const d = Math.PI / 180;
      for (let i = 0; i < n; i++) {
        const wp = list[i];
        let px;
        let py;
        if (mercator) {
          const lat = Math.max(Math.min(maxLat, wp.lat), -maxLat);
          px = scale * (wp.lng / 360 + 0.5);
          py = scale * (0.5 - Math.log(Math.tan(Math.PI / 4 + lat * d / 2)) / (2 * Math.PI));
        } else {
          const p = crs.latLngToPoint({ lat: wp.lat, lng: wp.lng }, zoom);
          px = p.x;
          py = p.y;
        }
        const x = Math.round(px) - origin.x;
        const y = Math.round(py) - origin.y;
        this._xs[i] = x;
        this._ys[i] = y;
        const circle = this._source.circleOf(wp);
        const r = circle ? circle.radius / metresPerPixel(wp.lat, zoom) : 0;
        this._rs[i] = r;
        if (r > reach) reach = r;
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
        const key = Math.floor(x / HIT_CELL) * 65536 + Math.floor(y / HIT_CELL);
        const cell = cells.get(key);
        if (cell) cell.push(i);
        else cells.set(key, [i]);
      }
      const order = this._byY.subarray(0, n);
      for (let i = 0; i < n; i++) order[i] = i;
      const ys = this._ys;
      order.sort((a, b) => ys[a] - ys[b] || a - b);
      this._cells = cells;
      this._n = n;
      this._reachPx = reach;
      this._pxBounds = n ? L.bounds([minX - reach, minY - reach], [maxX + Math.max(reach, LABEL_REACH), maxY + reach]) : undefined;
    },

    _update() {
      if (this._map) this._updatePath();
    },

    _updatePath() {
      const renderer = this._renderer;
      if (!isRedrawing(renderer)) return;
      const started = performance.now();
      this._fresh();
      if (!this._n) return;
      const view = canvasBounds(renderer);
      if (!view) return;
      const asked = redrawArea(renderer) || view;
      const minX = Math.max(asked.min.x, view.min.x);
      const minY = Math.max(asked.min.y, view.min.y);
      const maxX = Math.min(asked.max.x, view.max.x);
      const maxY = Math.min(asked.max.y, view.max.y);
      if (minX > maxX || minY > maxY) return;
      const ctx = canvasContext(renderer);
      const whole = !redrawArea(renderer) || (minX <= view.min.x && minY <= view.min.y && maxX >= view.max.x && maxY >= view.max.y);
      if (whole) this._stopSlices();
      ctx.save();
      this._drawCircles(ctx, minX, minY, maxX, maxY);
      const top = this._iconsToDraw(minX, minY, maxX, maxY);
      const next = this._stampIcons(ctx, top, top.length - 1, minX, whole ? started + SLICE_MS : Infinity);
      if (next < 0) this._drawLabels(ctx, top);
      ctx.restore();
      if (next >= 0) this._sliceOn(top, next, minX);
    },

    // A redraw of many icons goes on in the next frames, SLICE_MS at a time, so that no
    // task of a zoom step or a load blocks input for long; the labels come last, on top.
    _sliceOn(top, from, minX) {
      this._slice = L.Util.requestAnimFrame(() => {
        this._slice = null;
        const ctx = canvasContext(this._renderer);
        if (!this._map || !ctx) return;
        ctx.save();
        const next = this._stampIcons(ctx, top, from, minX, performance.now() + SLICE_MS);
        if (next < 0) this._drawLabels(ctx, top);
        ctx.restore();
        if (next >= 0) this._sliceOn(top, next, minX);
      });
    },

    _stopSlices() {
      if (this._slice) L.Util.cancelAnimFrame(this._slice);
      this._slice = null;
    },

    /** Whether a redraw is still being drawn in slices (tests wait for its end). */
    isDrawing() {
      return !!this._slice || !!this._dirty;
    },

    onRemove() {
      this._stopSlices();
      L.Path.prototype.onRemove.call(this);
    },

    // Circles of one style go into one path; a circle hidden under its own disc is skipped.
    _drawCircles(ctx, minX, minY, maxX, maxY) {
      const groups = new Map();
      const { _xs: xs, _ys: ys, _rs: rs, _list: list } = this;
      for (let i = 0; i < this._n; i++) {
        const r = rs[i];
        if (r < DISC_RADIUS - RING_WIDTH) continue;
        const x = xs[i];
        const y = ys[i];
        if (x + r < minX || x - r > maxX || y + r < minY || y - r > maxY) continue;
        const style = this._source.circleOf(list[i]).style;
        const group = groups.get(style);
        if (group) group.push(i);
        else groups.set(style, [i]);
      }
      const full = Math.PI * 2;
      for (const [style, members] of groups) {
        ctx.beginPath();
        for (const i of members) {
          ctx.moveTo(xs[i] + rs[i], ys[i]);
          ctx.arc(xs[i], ys[i], rs[i], 0, full);
        }
        ctx.globalAlpha = style.fillOpacity;
        ctx.fillStyle = style.fillColor;
        ctx.fill('nonzero');
        ctx.globalAlpha = style.opacity;
        ctx.strokeStyle = style.color;
        ctx.lineWidth = style.weight;
        ctx.stroke();
      }
      ctx.globalAlpha = 1;
    },

    // The icons to stamp, southern first: only the view and a margin around it get icons
    // (the canvas reaches further, for panning; the rest comes at the end of the pan), and
    // of icons crowded closer than CROWD_PX only the top one: the others would show no more
    // than a sliver. Icons left of the area are kept for their labels.
    _iconsToDraw(minX0, minY0, maxX0, maxY0) {
      const { _xs: xs, _ys: ys, _list: list, _byY: order } = this;
      const map = this._map;
      const size = map.getSize();
      const tl = map.containerPointToLayerPoint([-size.x * VIEW_MARGIN, -size.y * VIEW_MARGIN]);
      const br = map.containerPointToLayerPoint([size.x * (1 + VIEW_MARGIN), size.y * (1 + VIEW_MARGIN)]);
      const minX = Math.max(minX0, tl.x);
      const minY = Math.max(minY0, tl.y);
      const maxX = Math.min(maxX0, br.x);
      const maxY = Math.min(maxY0, br.y);
      const half = SPRITE_SIZE / 2;
      const top = [];
      const crowd = new Set();
      for (let k = this._n - 1; k >= 0; k--) {
        const i = order[k];
        const x = xs[i];
        const y = ys[i];
        if (y + half < minY || y - half > maxY || x - half > maxX || x + LABEL_REACH < minX) continue;
        if (!this._source.iconShown(list[i])) continue;
        if (x + half >= minX) {
          const key = Math.floor(x / CROWD_PX) * 1048576 + Math.floor(y / CROWD_PX);
          if (crowd.has(key)) continue;
          crowd.add(key);
        }
        top.push(i);
      }
      return top;
    },

    // Stamps top[from], top[from - 1], ... (north to south, so southern icons lie on top as
    // markers do) until `until`; returns the index to go on from, or -1 when done.
    _stampIcons(ctx, top, from, minX, until) {
      const { _xs: xs, _ys: ys, _list: list } = this;
      const half = SPRITE_SIZE / 2;
      for (let k = from; k >= 0; k--) {
        if ((k & 255) === 0 && performance.now() > until) return k;
        const i = top[k];
        if (xs[i] + half < minX) continue;
        const wp = list[i];
        ctx.drawImage(spriteFor(waypointDrawColor(wp), displayIcon(wp.icon || DEFAULT_ICON)), xs[i] - half, ys[i] - half);
      }
      return -1;
    },

    // A label is written only where it covers no label written before it (southern first).
    _drawLabels(ctx, indexes) {
      const { _xs: xs, _ys: ys, _list: list } = this;
      ctx.font = `${LABEL_FONT_PX}px ${pageFont()}`;
      ctx.textBaseline = 'middle';
      ctx.lineJoin = 'round';
      const taken = new Set();
      const cellW = 16;
      const placed = [];
      for (const i of indexes) {
        const wp = list[i];
        if (!this._source.iconShown(wp)) continue;
        const text = wp.name == null ? '' : String(wp.name);
        if (!text) continue;
        const x = xs[i] + LABEL_DX;
        const y = ys[i] + LABEL_DY;
        const w = labelWidth(ctx, text);
        const row = Math.floor((y - LABEL_HEIGHT / 2) / LABEL_HEIGHT);
        const c0 = Math.floor(x / cellW);
        const c1 = Math.floor((x + w) / cellW);
        let free = true;
        for (let r = row; r <= row + 1 && free; r++) for (let c = c0; c <= c1; c++) if (taken.has(r * 1048576 + c)) { free = false; break; }
        if (!free) continue;
        for (let r = row; r <= row + 1; r++) for (let c = c0; c <= c1; c++) taken.add(r * 1048576 + c);
        placed.push(i, x, y);
      }
      // The text shadow of the HTML label, as a dark outline under the white text.
      ctx.strokeStyle = 'rgba(0, 0, 0, 0.85)';
      ctx.lineWidth = 2.5;
      for (let k = 0; k < placed.length; k += 3) ctx.strokeText(String(list[placed[k]].name), placed[k + 1], placed[k + 2]);
      ctx.fillStyle = '#fff';
      for (let k = 0; k < placed.length; k += 3) ctx.fillText(String(list[placed[k]].name), placed[k + 1], placed[k + 2]);
    },

    _containsPoint(p) {
      this.hitWaypoint = this.waypointAt(p);
      return !!this.hitWaypoint;
    },

    /** The southern-most waypoint whose icon is under a layer point, or null (labels take no pointer). */
    waypointAt(p) {
      this._fresh();
      if (!this._n) return null;
      const cx = Math.floor(p.x / HIT_CELL);
      const cy = Math.floor(p.y / HIT_CELL);
      let best = -1;
      for (let gx = cx - 1; gx <= cx + 1; gx++) {
        for (let gy = cy - 1; gy <= cy + 1; gy++) {
          const cell = this._cells.get(gx * 65536 + gy);
          if (!cell) continue;
          for (const i of cell) {
            if (Math.abs(this._xs[i] - p.x) > DISC_RADIUS || Math.abs(this._ys[i] - p.y) > DISC_RADIUS) continue;
            if (best < 0 || this._ys[i] > this._ys[best] || (this._ys[i] === this._ys[best] && i > best)) best = i;
          }
        }
      }
      return best < 0 ? null : this._list[best];
    },
  });
}

/** A new (not yet added) layer drawing the waypoints of `source`. */
export function createWaypointCanvasLayer(source, options, L = globalThis.L) {
  if (!LayerClass) LayerClass = defineClass(L);
  return new LayerClass(source, options);
}
