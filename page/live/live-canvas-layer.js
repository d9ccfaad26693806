// Monitoring markers drawn on a canvas of their own, in a pane above every other marker:
// a diamond in the device's colour with its name and speed, in the look of the former
// HTML markers, hit-tested for the pop-up.
//
// 500 DOM markers cost 60 ms and more per answer (each its own layer to lay out, paint
// and raster, blurred text shadows); here an answer redraws one canvas, stamping the
// diamond of each colour and size and each label from small images made once.
//
// Records (liveState.markers values): { lat, lng, colour, name, speed, opacity }.
import { pageFont } from '../core/page-font.js';
import { createLabelAtlas } from './live-label-atlas.js';
import { canvasContext, canvasElement, isRedrawing, redrawNow } from '../frame/leaflet-canvas.js';
import { afterNextFrame, nextTask } from './live-later.js';

const LIVE_PANE = 'livePane';
const LIVE_PANE_Z = 640; // above markers (600), below tooltips (650) and pop-ups (700)
const BORDER_PX = 2;
const SHADOW_PAD = 6; // the diamond's shadow (0 1px 4px) around it
const GAP_PX = 4; // between the diamond and the name
const LINE_HEIGHT = 1.2;
const LABEL_PAD = 4; // room for a label's shadow
const LABEL_CACHE_MAX = 4000;
// A redraw, and then each of the tasks after it, makes new label images for a few ms at
// most, so 2,000 new names hold neither the page nor the frame that shows them. A new
// image's text is rasterised when it is first drawn from, which costs about as much
// again: 4 ms of making are some 8 ms of work.
const LABEL_MAKING_MS = 4;

const labelBudget = () => {
  const until = performance.now() + LABEL_MAKING_MS;
  return () => performance.now() < until;
};

let LayerClass = null;
const diamonds = new Map();
const labels = new Map();

function spriteCanvas(w, h) {
  const ratio = globalThis.devicePixelRatio || 1;
  const c = document.createElement('canvas');
  c.width = Math.ceil(w * ratio);
  c.height = Math.ceil(h * ratio);
  const ctx = c.getContext('2d');
  ctx.scale(ratio, ratio);
  return { c, ctx, w, h };
}

// The diamond of one colour and size: a square turned by 45°, white border, shadow, star.
function diamondSprite(colour, z) {
  const key = `${colour}/${z.diamond}`;
  let s = diamonds.get(key);
  if (s) return s;
  const half = (z.diamond * Math.SQRT2) / 2;
  const size = Math.ceil(2 * (half + SHADOW_PAD));
  s = spriteCanvas(size, size);
  const { ctx } = s;
  const mid = size / 2;
  const path = (r) => {
    ctx.beginPath();
    ctx.moveTo(mid, mid - r);
    ctx.lineTo(mid + r, mid);
    ctx.lineTo(mid, mid + r);
    ctx.lineTo(mid - r, mid);
    ctx.closePath();
  };
  ctx.shadowColor = 'rgba(0, 0, 0, 0.5)';
  ctx.shadowOffsetY = 1;
  ctx.shadowBlur = 4;
  ctx.fillStyle = '#fff';
  path(half);
  ctx.fill();
  ctx.shadowColor = 'transparent';
  ctx.fillStyle = colour;
  path(half - BORDER_PX * Math.SQRT2);
  ctx.fill();
  ctx.fillStyle = '#fff';
  ctx.font = `${z.star}px ${pageFont()}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText('✴', mid, mid);
  diamonds.set(key, s);
  return s;
}

let measuring = null;
const atlas = createLabelAtlas();

// A name (bold, white) or speed (#ccc) line with its dark text shadow; null when it is not
// made yet and mayMake() says no.
function labelSprite(text, px, bold, mayMake) {
  const key = `${bold ? 'b' : 'n'}${px}\u0000${text}`;
  let s = labels.get(key);
  if (s) return s;
  if (!mayMake()) return null;
  if (labels.size >= LABEL_CACHE_MAX) {
    labels.clear();
    atlas.clear();
  }
  const font = `${bold ? 'bold ' : ''}${px}px ${pageFont()}`;
  const probe = (measuring ||= spriteCanvas(1, 1).ctx);
  probe.font = font;
  const w = Math.ceil(probe.measureText(text).width) + 2 * LABEL_PAD;
  const h = Math.ceil(px * LINE_HEIGHT) + 2 * LABEL_PAD;
  s = atlas.make(w, h, (ctx) => {
    ctx.font = font;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillStyle = bold ? '#fff' : '#ccc';
    const shadows = bold ? [[0, 3], [1, 2]] : [[0, 3]];
    for (const [dy, blur] of shadows) {
      ctx.shadowColor = '#000';
      ctx.shadowOffsetY = dy;
      ctx.shadowBlur = blur;
      ctx.fillText(text, w / 2, h / 2);
    }
    ctx.shadowColor = 'transparent';
    ctx.fillText(text, w / 2, h / 2);
  });
  labels.set(key, s);
  return s;
}

function defineClass(L) {
  return L.Path.extend({
    options: { interactive: true, bubblingMouseEvents: false, fill: false, stroke: false },

    initialize(records, sizes, options) {
      L.setOptions(this, options);
      this._records = records;
      this._sizes = sizes;
      this._drawn = [];
      this.hitRecord = null;
    },

    /** Redraws the canvas now (an answer, a fade, a slider): no frame is waited for. */
    redrawNow() {
      const renderer = this._renderer;
      if (!this._map || !canvasContext(renderer)) return this;
      redrawNow(renderer, L);
      return this;
    },

    /** Makes the diamonds of these colours and a first label of each line at the present sizes, before they are drawn. */
    prepare(colours) {
      const z = this._sizes();
      for (const colour of colours) diamondSprite(colour, z);
      // The first text drawn in a font with its shadows costs milliseconds more than the next.
      labelSprite('0', z.label, true, () => true);
      labelSprite('0 км/ч', z.speedLabel, false, () => true);
      return this;
    },

    /**
     * What the last redraw showed, bottom first: per marker its texts, sizes, colour, place
     * and how many of its label lines were drawn (those not made yet are not).
     */
    drawn() {
      const z = this._drawnSizes;
      return this._drawn.map(({ record: r, x, y, boxes }) => ({
        name: r.name, speed: r.speed, colour: r.colour, opacity: r.opacity,
        side: z.diamond, label: z.label, at: this._map.layerPointToContainerPoint([x, y]), linesDrawn: boxes.length,
      }));
    },

    _project() {},
    _update() {
      if (this._map) this._updatePath();
    },

    // Southern markers on top, as markers are stacked; each marker's parts at its opacity.
    _updatePath() {
      const renderer = this._renderer;
      if (!isRedrawing(renderer)) return;
      const map = this._map;
      const z = this._sizes();
      const ctx = canvasContext(renderer);
      const drawn = [];
      for (const r of this._records.values()) {
        const p = map.latLngToLayerPoint([r.lat, r.lng]);
        drawn.push({ record: r, x: p.x, y: p.y });
      }
      drawn.sort((a, b) => a.y - b.y);
      const nameTop = z.diamond / 2 + GAP_PX;
      const mayMake = labelBudget();
      let labelsLeft = false;
      // Every image first, then every drawing: an atlas page written to after it was drawn
      // from would be copied whole.
      const lines = [[z.label, true], [z.speedLabel, false]];
      // Per marker its diamond and per line its image (null: not made yet; undefined: no line).
      const images = drawn.map(({ record: r }) => ({
        dia: diamondSprite(r.colour, z),
        lines: [r.name, r.speed].map((text, k) => {
          const s = text ? labelSprite(text, lines[k][0], lines[k][1], mayMake) : null;
          if (text && !s) labelsLeft = true;
          return text === null ? undefined : s;
        }),
      }));
      let minX = Infinity;
      let minY = Infinity;
      let maxX = -Infinity;
      let maxY = -Infinity;
      ctx.save();
      drawn.forEach((m, i) => {
        const { record: r, x, y } = m;
        const { dia } = images[i];
        ctx.globalAlpha = r.opacity;
        // Whole pixels: a sprite is copied, not resampled.
        ctx.drawImage(dia.c, Math.round(x - dia.w / 2), Math.round(y - dia.h / 2), dia.w, dia.h);
        m.boxes = [];
        let top = y + nameTop;
        images[i].lines.forEach((s, k) => {
          if (s === undefined) return;
          const line = lines[k][0] * LINE_HEIGHT;
          if (s) {
            ctx.drawImage(s.c, s.sx, s.sy, s.sw, s.sh, Math.round(x - s.w / 2), Math.round(top + line / 2 - s.h / 2), s.w, s.h);
            m.boxes.push([x - s.w / 2 + LABEL_PAD, top, x + s.w / 2 - LABEL_PAD, top + line]);
          }
          top += line;
        });
        minX = Math.min(minX, x - z.width / 2);
        maxX = Math.max(maxX, x + z.width / 2);
        minY = Math.min(minY, y - dia.h / 2);
        maxY = Math.max(maxY, top + LABEL_PAD);
      });
      ctx.restore();
      this._drawn = drawn;
      this._pxBounds = drawn.length ? L.bounds([minX, minY], [maxX, maxY]) : undefined;
      this._drawnSizes = z;
      if (labelsLeft && !this._labelsLater) {
        this._labelsLater = true;
        this._makeLabelsLater();
      }
    },

    // The labels left are made in tasks of LABEL_MAKING_MS, the first after the frame that
    // shows the redraw (not held back by them), then task after task so that input and
    // frames come between; the canvas is redrawn once when they are all made (a redraw per
    // task cost as much again as its labels). Idle callbacks came too seldom while the
    // map's zoom ran, and a task per frame was slow too: the names took 300 ms and more.
    _makeLabelsLater(schedule = afterNextFrame) {
      schedule(() => {
        if (!this._map) {
          this._labelsLater = false;
        } else if (this._makeLabels(labelBudget())) {
          this._labelsLater = false;
          this.redrawNow();
        } else {
          this._makeLabelsLater(nextTask);
        }
      });
    },

    // Makes the records' labels at the present sizes while mayMake() says yes; true when
    // every one is made.
    _makeLabels(mayMake) {
      const z = this._sizes();
      for (const r of this._records.values()) {
        if (r.name && !labelSprite(r.name, z.label, true, mayMake)) return false;
        if (r.speed && !labelSprite(r.speed, z.speedLabel, false, mayMake)) return false;
      }
      return true;
    },

    // The top marker whose diamond or label is under the layer point, or null.
    hitAt(p) {
      const z = this._drawnSizes;
      if (!z) return null;
      const reach = (z.diamond * Math.SQRT2) / 2;
      for (let k = this._drawn.length - 1; k >= 0; k--) {
        const m = this._drawn[k];
        if (Math.abs(p.x - m.x) + Math.abs(p.y - m.y) <= reach) return m.record;
        if (m.boxes.some(([x0, y0, x1, y1]) => p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1)) return m.record;
      }
      return null;
    },

    _containsPoint(p) {
      this.hitRecord = this.hitAt(p);
      return this.hitRecord !== null;
    },
  });
}

// The canvas lies above the waypoint markers and the track canvas: it takes the pointer
// only while a device marker is under it, so that everything below stays clickable.
function passPointerThrough(map, layer) {
  const canvas = canvasElement(layer._renderer);
  canvas.classList.add('live-canvas');
  canvas.style.pointerEvents = 'none';
  map.getContainer().addEventListener('mousemove', (e) => {
    const over = layer.hitAt(map.mouseEventToLayerPoint(e)) !== null;
    canvas.style.pointerEvents = over ? 'auto' : 'none';
  }, true);
}

/** The layer drawing `records` (a Map) with sizes(), added to the map. */
export function createLiveCanvasLayer(map, records, sizes, L = globalThis.L) {
  if (!LayerClass) LayerClass = defineClass(L);
  if (!map.getPane(LIVE_PANE)) map.createPane(LIVE_PANE).style.zIndex = String(LIVE_PANE_Z);
  const layer = new LayerClass(records, sizes, { renderer: L.canvas({ pane: LIVE_PANE, padding: 0.3 }) });
  layer.addTo(map);
  passPointerThrough(map, layer);
  return layer;
}
