// Leaflet's canvas renderer as the page's own canvas layers use it. Leaflet offers no public
// way to redraw part of a shared canvas, or to draw into it from a layer of one's own, so the
// few operations below use the renderer's internals: here and nowhere else. CANVAS_INTERNALS
// names each one; a browser test checks them against the Leaflet the page carries, so an
// upgrade that renames one fails there by name instead of as a blank map.

export const CANVAS_INTERNALS = Object.freeze({
  // Fields a renderer holds once it has drawn on a map.
  fields: ['_ctx', '_container', '_bounds', '_drawing', '_redrawBounds', '_redrawRequest'],
  methods: ['_redraw', '_requestRedraw', '_fillStroke'],
});

/** The 2D context layers draw into (undefined before the renderer is on a map). */
export const canvasContext = (renderer) => renderer && renderer._ctx;

/** The canvas element. */
export const canvasElement = (renderer) => renderer._container;

/** The canvas's extent in layer pixels (undefined before its first update). */
export const canvasBounds = (renderer) => renderer && renderer._bounds;

/** Whether the renderer is inside a redraw (layers draw only then). */
export const isRedrawing = (renderer) => !!renderer._drawing;

/** The part of the canvas the running redraw repaints; null for the whole canvas. */
export const redrawArea = (renderer) => renderer._redrawBounds || null;

/** Whether a redraw is waiting for the next frame. */
export const redrawPending = (renderer) => !!(renderer && renderer._redrawRequest);

function requestFrame(renderer, L) {
  renderer._redrawRequest = renderer._redrawRequest || L.Util.requestAnimFrame(renderer._redraw, renderer);
}

/** Repaints the whole canvas at the next frame. */
export function redrawWholeSoon(renderer, L) {
  const b = renderer._bounds;
  renderer._redrawBounds = L.bounds(b.min, b.max);
  requestFrame(renderer, L);
}

/** Adds the layer-pixel bounds `b` to what the next frame repaints. */
export function redrawPartSoon(renderer, b, L) {
  renderer._redrawBounds = renderer._redrawBounds ? renderer._redrawBounds.extend(b.min).extend(b.max) : b;
  requestFrame(renderer, L);
}

/** Repaints the whole canvas at once; a redraw waiting for a frame is dropped. */
export function redrawNow(renderer, L) {
  if (renderer._redrawRequest) L.Util.cancelAnimFrame(renderer._redrawRequest);
  renderer._redrawBounds = null;
  renderer._redraw();
}

/** Leaflet's own request for a layer's bounds to be repainted. */
export const redrawLayerSoon = (renderer, layer) => renderer._requestRedraw(layer);

/** Fills and strokes the path built on `ctx` in the layer's style. */
export const fillStroke = (renderer, ctx, layer) => renderer._fillStroke(ctx, layer);

