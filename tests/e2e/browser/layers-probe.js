// The probe page for the layer tests: the page's own template and style with a bundle
// whose entry is layers-probe-entry.js (window.__layers holds the modules). Served
// beside the built page as /layers-probe.html. Also helpers that read the map's view
// and the tile requests, and the ellipsoidal Mercator tile arithmetic the tests expect.
import { startProbePage } from './probe-page.js';

// Starts the probe page with the introduction marked done, and waits for the end of
// the start-up (the stored map view is applied by then).
export function startLayersProbe(browser, t, options = {}) {
  return startProbePage(browser, t, 'layers', options);
}

// Opens the layer window with the L key (unless it is open) and clicks the entry that
// selects `name`.
export async function selectLayer(page, name) {
  const open = await page.evaluate(() => document.getElementById('modal-layers').classList.contains('open'));
  if (!open) await page.keyboard.press('l');
  await page.click(`#catalog-base-layers .layer-entry[data-layer-name="${name}"]`);
}

// The map's view and base layer as the page holds them.
export function mapView(page) {
  return page.evaluate(() => {
    const { store } = window.__layers;
    const map = store.map;
    const size = map.getSize();
    const c = map.getCenter();
    return {
      center: { lat: c.lat, lng: c.lng },
      zoom: map.getZoom(),
      size: { x: size.x, y: size.y },
      crs: store.currentCRS,
      crsCode: map.options.crs.code,
      layerName: store.currentBaseLayerName,
      toolbar: document.getElementById('current-layer-name').textContent,
      statusBar: document.getElementById('sb-layer').textContent,
      windowOpen: document.getElementById('modal-layers').classList.contains('open'),
    };
  });
}

// Waits until fn() gives a true value and returns it; fails after `timeout` ms with
// the last value in the message.
export async function until(fn, what, timeout = 15000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    last = await fn();
    if (last && (!Array.isArray(last) || last.length)) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The y pixel of a latitude in Mercator on the WGS 84 ellipsoid (EPSG:3395) at a zoom.
export function ellipsoidalPixelY(lat, zoom, tileSize = 256) {
  const a = 6378137;
  const b = 6356752.314245179;
  const e = Math.sqrt(1 - (b * b) / (a * a));
  const phi = (lat * Math.PI) / 180;
  const con = e * Math.sin(phi);
  const y = a * Math.log(Math.tan(Math.PI / 4 + phi / 2) * ((1 - con) / (1 + con)) ** (e / 2));
  return tileSize * 2 ** zoom * (0.5 - y / (2 * Math.PI * a));
}

// The tiles a width × height map shows around a centre in EPSG:3395: the same tile
// range rule as the spherical one (tilesInView), rows not clipped (the projection is
// unbounded). Returns [{z, x, y}].
export function ellipsoidalTilesInView({ lat, lon, zoom, width, height, tileSize = 256 }) {
  const n = 2 ** zoom;
  const cx = Math.floor(tileSize * n * (0.5 + lon / 360));
  const cy = Math.floor(ellipsoidalPixelY(lat, zoom, tileSize));
  const tiles = [];
  for (let y = Math.floor((cy - height / 2) / tileSize); y <= Math.ceil((cy + height / 2) / tileSize) - 1; y++) {
    for (let x = Math.floor((cx - width / 2) / tileSize); x <= Math.ceil((cx + width / 2) / tileSize) - 1; x++) {
      tiles.push({ z: zoom, x: ((x % n) + n) % n, y });
    }
  }
  return tiles;
}
