// The probe page for the track and route tests: the page's own template and style with a
// bundle whose entry is tracks-routes-probe-entry.js (window.__geo holds the modules).
// Served beside the built page as /tracks-routes-probe.html. Also small helpers to drive
// the map: clicks at geographic points and the state of tracks and routes.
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

export async function probeHtml() {
  if (html) return html;
  const [template, script, style] = await Promise.all([
    readFile(path.join(REPO_ROOT, 'page', 'index.html'), 'utf8'),
    bundle(path.join(REPO_ROOT, 'tests', 'e2e', 'browser', 'tracks-routes-probe-entry.js')),
    bundle(path.join(REPO_ROOT, 'page', 'style.css'), { '.css': 'css' }),
  ]);
  const safe = (text, tag) => text.replace(new RegExp(`</${tag}`, 'gi'), `<\\/${tag}`);
  html = template
    .replace('<!--PAGE_STYLE-->', () => `<style>\n${safe(style, 'style')}</style>`)
    .replace('<!--PAGE_SCRIPT-->', () => `<script>\n${safe(script, 'script')}</script>`);
  return html;
}

// Starts the probe page with the introduction marked done and no tile host (plain
// background: tracks and routes show clearly on screenshots, nothing is fetched).
export async function startGeoProbe(browser, t, options = {}) {
  const body = await probeHtml();
  const app = await browser.startPage(t, {
    config: { tileHosts: { osm: '' } },
    ...options,
    storage: { 'qvl-onboarding-done': '1', ...(options.storage || {}) },
    path: 'tracks-routes-probe.html',
    beforeLoad: async (a) => {
      await a.context.route(/\/tracks-routes-probe\.html$/, (route) => route.fulfill({
        status: 200, contentType: 'text/html; charset=utf-8', body,
      }));
    },
  });
  await app.page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  return app;
}

// Page coordinates of a geographic point on the map.
export function pagePoint(page, lat, lng) {
  return page.evaluate(([la, ln]) => {
    const map = window.__geo.store.map;
    const p = map.latLngToContainerPoint([la, ln]);
    const r = map.getContainer().getBoundingClientRect();
    return { x: r.left + p.x, y: r.top + p.y };
  }, [lat, lng]);
}

export async function clickAt(page, lat, lng, options = {}) {
  const p = await pagePoint(page, lat, lng);
  await page.mouse.click(p.x, p.y, options);
}

export async function dblclickAt(page, lat, lng) {
  const p = await pagePoint(page, lat, lng);
  await page.mouse.dblclick(p.x, p.y);
}

// Plain copies of the tracks (fields only) and the drawing state.
export function trackState(page) {
  return page.evaluate(() => {
    const { store, tracks } = window.__geo;
    return {
      tracks: store.tracks.map((t) => ({
        id: t.id, name: t.name, color: t.color, width: t.width, pointSize: t.pointSize, visible: t.visible,
        isNew: t.isNew, points: t.points, pointsData: t.pointsData,
        hasLine: !!tracks.trackLine(t), lineOnMap: !!tracks.trackLine(t) && store.map.hasLayer(tracks.trackLine(t)),
        markers: tracks.trackHasMarkers(t),
      })),
      drawing: store.currentTrackDraw ? store.currentTrackDraw.id : null,
      selected: store.selectedTrackId,
      mode: store.currentMode,
      counter: store.trackIdCounter,
    };
  });
}

export function routeState(page) {
  return page.evaluate(() => {
    const { store, routes } = window.__geo;
    return {
      routes: store.routes.map((r) => ({
        id: r.id, name: r.name, color: r.color, points: r.points, labels: r.labels, hidden: !!r._hidden,
        hasLine: !!routes.routeLine(r), lineOnMap: !!routes.routeLine(r) && store.map.hasLayer(routes.routeLine(r)),
      })),
      building: store.currentRouteDraw ? store.currentRouteDraw.id : null,
      mode: store.currentMode,
    };
  });
}

export const isShown = (page, sel) => page.evaluate((s) => {
  const el = document.querySelector(s);
  return !!el && !el.closest('[hidden]') && el.getClientRects().length > 0;
}, sel);
