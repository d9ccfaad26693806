// The probe page for the ruler, context-menu and player tests: the page's own template
// and style with a bundle whose entry is menus-probe-entry.js (window.__menus holds the
// modules). Served beside the built page as /menus-probe.html. Also helpers to drive
// the map at geographic points and to read the menus and the players.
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
    bundle(path.join(REPO_ROOT, 'tests', 'e2e', 'browser', 'menus-probe-entry.js')),
    bundle(path.join(REPO_ROOT, 'page', 'style.css'), { '.css': 'css' }),
  ]);
  const safe = (text, tag) => text.replace(new RegExp(`</${tag}`, 'gi'), `<\\/${tag}`);
  html = template
    .replace('<!--PAGE_STYLE-->', () => `<style>\n${safe(style, 'style')}</style>`)
    .replace('<!--PAGE_SCRIPT-->', () => `<script>\n${safe(script, 'script')}</script>`);
  return html;
}

// Starts the probe page with the introduction marked done and no tile host (plain
// background, nothing fetched). With options.clock the clock is paused once the
// start-up is through, so the test moves time itself.
export async function startMenusProbe(browser, t, options = {}) {
  const body = await probeHtml();
  const app = await browser.startPage(t, {
    config: { tileHosts: { osm: '' } },
    ...options,
    storage: { 'qvl-onboarding-done': '1', ...(options.storage || {}) },
    path: 'menus-probe.html',
    beforeLoad: async (a) => {
      await a.context.route(/\/menus-probe\.html$/, (route) => route.fulfill({
        status: 200, contentType: 'text/html; charset=utf-8', body,
      }));
      if (options.beforeLoad) await options.beforeLoad(a);
    },
  });
  await app.page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  return app;
}

// Page coordinates of a geographic point on the map.
export function pagePoint(page, lat, lng) {
  return page.evaluate(([la, ln]) => {
    const map = window.__menus.store.map;
    const p = map.latLngToContainerPoint([la, ln]);
    const r = map.getContainer().getBoundingClientRect();
    return { x: r.left + p.x, y: r.top + p.y };
  }, [lat, lng]);
}

export async function clickAt(page, lat, lng, options) {
  const p = await pagePoint(page, lat, lng);
  await page.mouse.click(p.x, p.y, options);
}

export const rightClickAt = (page, lat, lng) => clickAt(page, lat, lng, { button: 'right' });

export function setView(page, lat, lng, zoom) {
  return page.evaluate(([la, ln, z]) => window.__menus.store.map.setView([la, ln], z, { animate: false }), [lat, lng, zoom]);
}

// Which menus are open, where, and the menu state.
export function menuView(page) {
  return page.evaluate(() => {
    const s = window.__menus.menus.ctxState();
    const box = (id) => {
      const el = document.getElementById(id);
      if (!el.classList.contains('open')) return null;
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    return {
      open: s.open,
      target: s.ctxTarget ? s.ctxTarget.name : null,
      handled: s.ctxHandledByMarker,
      latlng: s.ctxLatLng,
      boxes: { 'ctx-menu': box('ctx-menu'), 'ctx-menu-track': box('ctx-menu-track'), 'ctx-menu-map': box('ctx-menu-map') },
    };
  });
}

// Adds waypoints through the page's own operation (silent: no toast). Returns their names.
export function addWaypoints(page, points) {
  return page.evaluate((list) => list.map(([lat, lng, name]) =>
    window.__menus.waypoints.addWaypoint({ lat, lng }, name, { silent: true, radius: 100 }).name), points);
}

// A finished track through createTrackFromPoints, with point data when given. Returns its id.
export function addTrack(page, points, { name, data, color, pointSize } = {}) {
  return page.evaluate(([pts, n, d, c, ps]) => {
    const opts = {};
    if (c) opts.color = c;
    if (ps != null) opts.pointSize = ps;
    const t = window.__menus.tracks.createTrackFromPoints(pts.map(([lat, lng]) => ({ lat, lng })), n, opts);
    if (d) t.pointsData = d;
    window.__menus.bus.emit('tracks-changed', { reason: 'test' });
    return t.id;
  }, [points, name || null, data || null, color || null, pointSize ?? null]);
}

export function tracksState(page) {
  return page.evaluate(() => window.__menus.store.tracks.map((t) => ({
    id: t.id, name: t.name, color: t.color, width: t.width, pointSize: t.pointSize,
    points: t.points.map((p) => [p.lat, p.lng]), pointsData: t.pointsData,
  })));
}
