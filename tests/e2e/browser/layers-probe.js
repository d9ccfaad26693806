// The probe page for the layer tests: the page's own template and style with a bundle
// whose entry is layers-probe-entry.js (window.__layers holds the modules). Served
// beside the built page as /layers-probe.html. Also helpers that read the map's view
// and the tile requests, and the ellipsoidal Mercator tile arithmetic the tests expect.
import { build } from 'esbuild';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { REPO_ROOT } from './harness.js';

let html = null;

async function bundle(entry, loader) {
  const result = await build({
    entryPoints: [entry], bundle: true, write: false, format: 'iife', target: ['es2020'],
    charset: 'utf8', loader, logLevel: 'warning',
  });
  return result.outputFiles[0].text;
}

async function probeHtml() {
  if (html) return html;
  const [template, script, style] = await Promise.all([
    readFile(path.join(REPO_ROOT, 'page', 'index.html'), 'utf8'),
    bundle(path.join(REPO_ROOT, 'tests', 'e2e', 'browser', 'layers-probe-entry.js')),
    bundle(path.join(REPO_ROOT, 'page', 'style.css'), { '.css': 'css' }),
  ]);
  const safe = (text, tag) => text.replace(new RegExp(`</${tag}`, 'gi'), `<\\/${tag}`);
  html = template
    .replace('<!--PAGE_STYLE-->', () => `<style>\n${safe(style, 'style')}</style>`)
    .replace('<!--PAGE_SCRIPT-->', () => `<script>\n${safe(script, 'script')}</script>`);
  return html;
}

// Starts the probe page with the introduction marked done, and waits for the end of
// the start-up (the stored map view is applied by then).
export async function startLayersProbe(browser, t, options = {}) {
  const body = await probeHtml();
  const storage = { 'qvl-onboarding-done': '1', ...(options.storage || {}) };
  const app = await browser.startPage(t, {
    ...options,
    storage,
    path: 'layers-probe.html',
    beforeLoad: async (a) => {
      await a.context.route(/\/layers-probe\.html$/, (route) => route.fulfill({
        status: 200, contentType: 'text/html; charset=utf-8', body,
      }));
      // The probe document does not come from a loopback server, so Chromium would refuse
      // its requests to the loopback tile server (local network access); the tile
      // server's answers are passed on from here instead (so app.requests does not list
      // them; app.tileServer.requests does).
      const origin = a.tileServer.origin;
      await a.context.route((url) => url.href.startsWith(`${origin}/`), async (route) => {
        try {
          await route.fulfill({ response: await route.fetch() });
        } catch {
          // the page or context closed while the request was in flight
        }
      });
      if (options.beforeLoad) await options.beforeLoad(a);
    },
  });
  await app.page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  return app;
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
