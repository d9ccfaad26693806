// The line of a track: Leaflet's polyline with two shortcuts that a rally log of 100,000
// points notices at every import and zoom, and that change nothing in what is drawn.
//
// - A flat list of plain {lat, lng} points becomes LatLngs and bounds in one loop.
// - A flat point list is projected in one loop over the map's CRS, with the very rounding
//   of map.latLngToLayerPoint, instead of a chain of calls and temporary points per point.
// - When the whole line lies inside the renderer's area there is nothing to clip: the parts
//   are the projected rings as they stand (Leaflet would give the same points, after making
//   a two-point array for every segment).

import { cornersOf } from '../core/geo.js';
import { canvasBounds } from '../frame/leaflet-canvas.js';

let LineClass = null;

function defineClass(L) {
  const base = L.Polyline.prototype;
  return L.Polyline.extend({
    _convertLatLngs(latlngs) {
      if (!L.LineUtil.isFlat(latlngs)) return base._convertLatLngs.call(this, latlngs);
      const result = new Array(latlngs.length);
      for (let i = 0; i < latlngs.length; i++) {
        const p = latlngs[i];
        result[i] = p instanceof L.LatLng ? p : p && typeof p.lat === 'number' && typeof p.lng === 'number' ? new L.LatLng(p.lat, p.lng, p.alt) : L.latLng(p);
      }
      const box = cornersOf(result);
      if (box) {
        this._bounds.extend(L.latLng(box[0]));
        this._bounds.extend(L.latLng(box[1]));
      }
      return result;
    },

    _projectLatlngs(latlngs, result, projectedBounds) {
      if (!(latlngs[0] instanceof L.LatLng)) {
        base._projectLatlngs.call(this, latlngs, result, projectedBounds);
        return;
      }
      const map = this._map;
      const crs = map.options.crs;
      const zoom = map.getZoom();
      const origin = map.getPixelOrigin();
      const ring = new Array(latlngs.length);
      let minX = Infinity;
      let minY = Infinity;
      let maxX = -Infinity;
      let maxY = -Infinity;
      for (let i = 0; i < latlngs.length; i++) {
        const p = crs.latLngToPoint(latlngs[i], zoom);
        p.x = Math.round(p.x) - origin.x;
        p.y = Math.round(p.y) - origin.y;
        ring[i] = p;
        if (p.x < minX) minX = p.x;
        if (p.x > maxX) maxX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.y > maxY) maxY = p.y;
      }
      if (ring.length) {
        projectedBounds.extend(L.point(minX, minY));
        projectedBounds.extend(L.point(maxX, maxY));
      }
      result.push(ring);
    },

    _clipPoints() {
      const bounds = canvasBounds(this._renderer);
      const raw = this._rawPxBounds;
      if (!this.options.noClip && raw && this._pxBounds && this._pxBounds.intersects(bounds) && bounds.contains(raw)) {
        // Every point inside: Leaflet's clipping would keep each ring of two or more points whole.
        this._parts = this._rings.filter((ring) => ring.length >= 2);
        return;
      }
      base._clipPoints.call(this);
    },
  });
}

/** A track line over `latlngs` with Leaflet polyline options. */
export function createTrackLine(latlngs, options, L = globalThis.L) {
  if (!LineClass) LineClass = defineClass(L);
  return new LineClass(latlngs, options);
}
