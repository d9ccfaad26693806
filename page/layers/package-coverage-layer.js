// The coverage of open packages on the map: one canvas in a pane of its own (above the base and
// overlay tiles, under every line and marker), redrawn when the map has moved or zoomed; during
// a zoom animation it is hidden. It draws, for each package shown, the package zoom nearest to
// the map's (coverage-draw.js). Its own canvas, not the shared vector renderer: coverage is not
// hit-tested and must not repaint with every track.
import { coverageZoom, drawCoverage } from './coverage-draw.js';

const PANE = 'packageCoverage';
const tileLat = (y, z) => (180 / Math.PI) * Math.atan(Math.sinh(Math.PI - (2 * Math.PI * y) / 2 ** z));
const mercatorRow = (lat, z) => {
  const r = (Math.max(-85.0511, Math.min(85.0511, lat)) * Math.PI) / 180;
  return ((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * 2 ** z;
};
const PANE_Z = '380';

/**
 * source: { shown(): [{ minZoom, maxZoom, clip, cellsAt(z): cells | null }] — null while the
 * index of that zoom is coming (the layer is redrawn when it comes); clip: [[s, w], [n, e]] to
 * draw inside only, or null }.
 */
export function makeCoverageLayer(source, L = globalThis.L) {
  const Layer = L.Layer.extend({
    onAdd(map) {
      if (!map.getPane(PANE)) {
        const pane = map.createPane(PANE);
        pane.style.zIndex = PANE_Z;
        pane.style.pointerEvents = 'none';
      }
      this._canvas = L.DomUtil.create('canvas', 'package-coverage-canvas', map.getPane(PANE));
      map.on('moveend zoomend resize viewreset', this.redraw, this);
      map.on('zoomstart', this._hide, this);
      this.redraw();
    },
    onRemove(map) {
      map.off('moveend zoomend resize viewreset', this.redraw, this);
      map.off('zoomstart', this._hide, this);
      L.DomUtil.remove(this._canvas);
      this._canvas = null;
    },
    _hide() {
      if (this._canvas) this._canvas.style.visibility = 'hidden';
    },
    /** The canvas element (for tests), null off the map. */
    canvas() {
      return this._canvas;
    },
    redraw() {
      const map = this._map;
      const canvas = this._canvas;
      if (!map || !canvas) return;
      const size = map.getSize();
      const ratio = globalThis.devicePixelRatio || 1;
      canvas.width = Math.round(size.x * ratio);
      canvas.height = Math.round(size.y * ratio);
      canvas.style.width = `${size.x}px`;
      canvas.style.height = `${size.y}px`;
      // Placed at the view's corner in the pane, which moves with the map while it is dragged.
      L.DomUtil.setPosition(canvas, map.containerPointToLayerPoint([0, 0]));
      canvas.style.visibility = '';
      const ctx = canvas.getContext('2d');
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      const zoom = map.getZoom();
      const corner = map.getPixelBounds().min;
      const view = { zoom, left: corner.x, top: corner.y, width: size.x, height: size.y };
      for (const pkg of source.shown()) {
        const z = coverageZoom(zoom, pkg.minZoom, pkg.maxZoom);
        const cells = pkg.cellsAt(z);
        if (!cells) continue;
        // Packages are Web Mercator tiles: on another projection each row edge is projected.
        if (map.options.crs !== L.CRS.EPSG3857) {
          view.rowTop = (y) => map.project([tileLat(y, z), 0], zoom).y;
          view.rowAt = (worldY) => mercatorRow(map.unproject([0, worldY], zoom).lat, z);
        }
        ctx.save();
        if (pkg.clip) {
          const nw = map.latLngToContainerPoint([pkg.clip[1][0], pkg.clip[0][1]]);
          const se = map.latLngToContainerPoint([pkg.clip[0][0], pkg.clip[1][1]]);
          ctx.beginPath();
          ctx.rect(nw.x, nw.y, se.x - nw.x, se.y - nw.y);
          ctx.clip();
        }
        drawCoverage(ctx, cells, view);
        ctx.restore();
      }
    },
  });
  return new Layer();
}
