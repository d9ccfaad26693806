// Probe pages for the browser tests. A probe is the page's own template and style
// (page/index.html, page/style.css) with the bundle of a test entry,
// `<name>-probe-entry.js`, which starts the real page (page/main.js) and puts the
// modules its tests drive on a global (the shipped page exposes nothing on window).
// The test answers /<name>-probe.html itself, beside the built page, so the probe has
// the built page's origin: its config.json, its storage and the loopback hosts.
//
//   const app = await startProbePage(browser, t, 'menus', options, {
//     defaults: NO_TILES,           // startPage options the test's own replace
//     setup: async (app) => { ... }, // the probe's own routes, init scripts, listeners
//     waitStartup: true,             // wait for data-startup="done" (the default)
//   });
import { build } from 'esbuild';
import path from 'node:path';
import { REPO_ROOT } from './harness.js';
import { pageTemplate } from '../../../scripts/project-version.mjs';

const ENTRY_DIR = path.join(REPO_ROOT, 'tests', 'e2e', 'browser');

// No tile host: a plain background on screenshots and nothing fetched for the map.
export const NO_TILES = Object.freeze({ config: { tileHosts: { osm: '' } } });

async function bundle(entry, loader) {
  const result = await build({
    entryPoints: [entry], bundle: true, write: false, format: 'iife', target: ['es2020'],
    charset: 'utf8', loader, logLevel: 'warning',
  });
  return result.outputFiles[0].text;
}

async function buildProbeHtml(name) {
  const [template, script, style] = await Promise.all([
    pageTemplate(),
    bundle(path.join(ENTRY_DIR, `${name}-probe-entry.js`)),
    bundle(path.join(REPO_ROOT, 'page', 'style.css'), { '.css': 'css' }),
  ]);
  // "</script" or "</style" inside the code would end the element early.
  const safe = (text, tag) => text.replace(new RegExp(`</${tag}`, 'gi'), `<\\/${tag}`);
  return template
    .replace('<!--PAGE_STYLE-->', () => `<style>\n${safe(style, 'style')}</style>`)
    .replace('<!--PAGE_SCRIPT-->', () => `<script>\n${safe(script, 'script')}</script>`);
}

// Built once per test process and probe; a failed build is tried again next time.
const builtPages = new Map();

export function probeHtml(name) {
  if (!builtPages.has(name)) {
    const html = buildProbeHtml(name);
    html.catch(() => builtPages.delete(name));
    builtPages.set(name, html);
  }
  return builtPages.get(name);
}

// Opens the probe `name` through browser.startPage (browser: the object from
// useBrowser()). options are startPage's, as the test gives them: the introduction is
// marked done unless options.storage says otherwise (a null value leaves a key out),
// and options.beforeLoad runs after the probe's own setup.
export async function startProbePage(browser, t, name, options = {}, { defaults = {}, setup = null, waitStartup = true } = {}) {
  const body = await probeHtml(name);
  const file = `${name}-probe.html`;
  const storage = { 'qvl-onboarding-done': '1', ...(options.storage || {}) };
  for (const [k, v] of Object.entries(storage)) if (v === null) delete storage[k];
  const app = await browser.startPage(t, {
    ...defaults,
    ...options,
    storage,
    path: file,
    beforeLoad: async (a) => {
      // A document answered by the test (not by a server) counts as a public address, so
      // Chromium would refuse its requests to the loopback servers (tiles and services)
      // without this permission.
      await a.context.grantPermissions(['local-network-access']);
      await a.context.route((url) => url.pathname === `/${file}`, (route) => route.fulfill({
        status: 200, contentType: 'text/html; charset=utf-8', body,
      }));
      if (setup) await setup(a);
      if (options.beforeLoad) await options.beforeLoad(a);
    },
  });
  if (waitStartup) await app.page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  return app;
}

// Geographic points on the probe's map as page pixels; `global` names the entry's
// global that holds the store (window[global].store.map).
export function mapPointer(global) {
  const pagePoint = (page, lat, lng) => page.evaluate(([g, la, ln]) => {
    const map = window[g].store.map;
    const p = map.latLngToContainerPoint([la, ln]);
    const r = map.getContainer().getBoundingClientRect();
    return { x: r.left + p.x, y: r.top + p.y };
  }, [global, lat, lng]);
  // A click on the map at a geographic point, as the user makes it.
  const clickMapAt = async (page, lat, lng, options) => {
    const p = await pagePoint(page, lat, lng);
    await page.mouse.click(p.x, p.y, options);
  };
  return { pagePoint, clickMapAt };
}
