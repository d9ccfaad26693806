// The map's two projections: spherical Web Mercator (EPSG:3857) for most base layers and
// Mercator on the WGS 84 ellipsoid (EPSG:3395) for the Yandex map and hybrid.
//
// Leaflet cannot change the projection of a live map by itself: the map keeps its
// projection in options.crs and everything it draws is positioned in pixels of that
// projection. switchCRS replaces the projection and re-establishes the view at the same
// geographic centre and zoom, which draws every object on the map anew from its
// geographic coordinates.
import { store } from '../store.js';

export const CRS_SPHERICAL = 'EPSG3857';
export const CRS_ELLIPSOIDAL = 'EPSG3395';

// Map pane of the tiled overlays (created by the map, see frame/map.js).
export const OVERLAY_PANE = 'overlayTiles';
// The layer window's overlay list; its ticked boxes are the overlays that are on.
export const OVERLAY_LIST_ID = 'catalog-overlay-layers';

let ellipsoidal = null;

// EPSG:3395 without bounds. Its nominal bounds are not symmetric (the southern limit is
// nearer the equator than the northern one), and Leaflet would refuse the tiles of the
// southernmost rows as lying outside them; unbounded, every tile in view is requested.
// Columns still wrap around the world as in EPSG:3857.
export function unboundedEPSG3395(L = globalThis.L) {
  if (!ellipsoidal) ellipsoidal = L.extend({}, L.CRS.EPSG3395, { infinite: true });
  return ellipsoidal;
}

function crsObject(name, L) {
  return name === CRS_ELLIPSOIDAL ? unboundedEPSG3395(L) : L.CRS.EPSG3857;
}

// "EPSG3857" or "EPSG3395".
export function currentCRS() {
  return store.currentCRS;
}

// true: EPSG:3395; false: EPSG:3857. Does nothing when the map is already there.
// Returns whether the projection changed.
export function switchCRS(toEllipsoidal, map = store.map, L = globalThis.L) {
  const target = toEllipsoidal ? CRS_ELLIPSOIDAL : CRS_SPHERICAL;
  if (!map || store.currentCRS === target) return false;
  const center = map.getCenter();
  const zoom = map.getZoom();
  map.options.crs = crsObject(target, L);
  store.currentCRS = target;
  // A reset view: no animation and a fresh pixel origin in the new projection. Its
  // "viewreset" makes every layer draw itself again from its geographic coordinates:
  // markers, pop-ups and tooltips are placed anew, the renderers project every line and
  // circle again, tile layers drop their tiles and load those of the new projection.
  // The objects stay on the map meanwhile, so open pop-ups, drawing order and the
  // objects' own event handlers are left alone.
  map.setView(center, zoom, { reset: true });
  return true;
}

// Switches off every overlay that is on: its tick box in the layer window is cleared
// and its layer taken off the map. Overlays exist only over EPSG:3857, so this runs
// before a change of projection.
export function removeActiveOverlaysForCRSChange(map = store.map) {
  const list = document.getElementById(OVERLAY_LIST_ID);
  for (const box of list ? list.querySelectorAll('input[type="checkbox"]') : []) box.checked = false;
  if (!map) return;
  const overlays = [];
  map.eachLayer((layer) => {
    if (layer.options && layer.options.pane === OVERLAY_PANE) overlays.push(layer);
  });
  for (const layer of overlays) map.removeLayer(layer);
}
