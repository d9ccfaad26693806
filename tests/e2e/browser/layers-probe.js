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
      // What the layer button reads: one icon, the name, the ▾.
      toolbar: document.getElementById('btn-map-layer').textContent,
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

// The overlay list as shown, and the overlays on the map: [label, opacity] in pane order.
export function overlayState(page) {
  return page.evaluate(() => {
    const { store, overlays } = window.__layers;
    const rows = [...document.querySelectorAll('#catalog-overlay-layers .overlay-row')].map((r) => ({
      label: r.querySelector('.overlay-name').textContent,
      ticked: r.querySelector('.overlay-cb').checked,
      slider: r.querySelector('.overlay-opacity').value,
      percent: r.querySelector('.overlay-percent').textContent,
    }));
    const byLayer = new Map([...overlays.overlayLayers].map(([label, layer]) => [layer, label]));
    const pane = store.map.getPane('overlayTiles');
    const onMap = [...pane.children].map((el) => [...byLayer].find(([layer]) => layer.getContainer && layer.getContainer() === el))
      .filter(Boolean).map(([layer, label]) => [label, layer.options.opacity]);
    return { rows, onMap, paneZ: pane.style.zIndex };
  });
}

// Clicks the overlay's tick box (the window must be open).
export async function tick(page, label) {
  const index = await page.evaluate((l) => [...document.querySelectorAll('#catalog-overlay-layers .overlay-row')].findIndex((r) => r.dataset.overlay === l), label);
  if (index < 0) throw new Error(`no overlay row ${label}`);
  await page.locator('#catalog-overlay-layers .overlay-row .overlay-cb').nth(index).click();
}

// Moves the overlay's slider to a value.
export const slide = (page, label, value) => page.evaluate(([l, v]) => {
  const s = [...document.querySelectorAll('#catalog-overlay-layers .overlay-row')].find((r) => r.dataset.overlay === l).querySelector('.overlay-opacity');
  s.value = String(v);
  s.dispatchEvent(new Event('input', { bubbles: true }));
}, [label, value]);
