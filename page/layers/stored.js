// The map view's stored part as the page registers it (docs/persistence.md): centre, zoom
// and the base layer's name.
import { store } from '../store.js';
import { registerStoredPart } from '../frame/state/stored-parts.js';
import { writeMapView, readMap } from '../frame/state/state-doc.js';
import { setLayer } from './set-layer.js';

function collectView() {
  const map = store.map;
  if (!map) return undefined;
  const c = map.getCenter();
  return writeMapView({ center: { lat: c.lat, lng: c.lng }, zoom: map.getZoom(), layer: store.currentBaseLayerName });
}

// ctx.view ({ center, zoom }) replaces the document's view (the start-up's remembered one).
function applyView(stored, ctx) {
  const view = ctx.view ? { ...(stored || {}), center: ctx.view.center, zoom: ctx.view.zoom } : stored;
  if (!view) return;
  if (view.layer && view.layer !== store.currentBaseLayerName) setLayer(view.layer);
  // A replaced state jumps to its view: an animation would drop view changes asked for
  // while it runs.
  if (view.center && store.map) store.map.setView([view.center.lat, view.center.lng], view.zoom, { animate: false });
}

export function registerMapViewPart() {
  registerStoredPart({ key: 'map', collect: collectView, check: (v) => readMap(v), apply: applyView, clear() {} });
}
