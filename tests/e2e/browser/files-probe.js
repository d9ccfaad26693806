// The probe page for the file tests: the page's own template and style with a bundle whose
// entry is files-probe-entry.js (window.__files: store, bus, loaders, open-save), served
// beside the built page as /files-probe.html. Helpers for the browser's file chooser,
// downloads, dropped files, a stand-in host object, and plain views of the records.
import { build } from 'esbuild';
import path from 'node:path';
import { REPO_ROOT } from './harness.js';
import { pageTemplate } from '../../../scripts/project-version.mjs';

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
    pageTemplate(),
    bundle(path.join(REPO_ROOT, 'tests', 'e2e', 'browser', 'files-probe-entry.js')),
    bundle(path.join(REPO_ROOT, 'page', 'style.css'), { '.css': 'css' }),
  ]);
  const safe = (text, tag) => text.replace(new RegExp(`</${tag}`, 'gi'), `<\\/${tag}`);
  html = template
    .replace('<!--PAGE_STYLE-->', () => `<style>\n${safe(style, 'style')}</style>`)
    .replace('<!--PAGE_SCRIPT-->', () => `<script>\n${safe(script, 'script')}</script>`);
  return html;
}

// A stand-in for the host's service object, installed before the page's scripts run:
// dialog answers come from window.__hostAnswers (a path text, a { path } record, null, or
// { fail: 'message' }); files live in window.__hostFiles; every request lands in
// window.__hostLog. window.__hostFail.read / .write make the file service reject.
// services: the names of the services the host grants (all by default).
function fakeHost({ answers, files, workFolder, services }) {
  const log = [];
  const store = { ...files };
  const answer = (kind, request) => {
    log.push({ kind, request: JSON.parse(JSON.stringify(request)) });
    const next = window.__hostAnswers.length ? window.__hostAnswers.shift() : null;
    if (next && typeof next === 'object' && next.fail) return Promise.reject(new Error(next.fail));
    return Promise.resolve(next);
  };
  window.__hostAnswers = answers.slice();
  window.__hostFiles = store;
  window.__hostLog = log;
  window.__hostFail = {};
  window.__KESTRUNE_IPC__ = () => Promise.reject(new Error('no commands here'));
  window.__KESTRUNE__ = {
    dialog: { open: (o) => answer('open', o), save: (o) => answer('save', o) },
    fs: {
      readTextFile: (p) => (window.__hostFail.read || !(p in store) ? Promise.reject(new Error('cannot read ' + p)) : Promise.resolve(store[p])),
      // A file held as text gives its UTF-8 bytes; one held as { base64 } gives those bytes.
      readBinaryFile: (p) => (window.__hostFail.read || !(p in store) ? Promise.reject(new Error('cannot read ' + p))
        : Promise.resolve(typeof store[p] === 'object' ? store[p].base64
          : btoa(String.fromCharCode(...new TextEncoder().encode(store[p]))))),
      writeTextFile: (p, text) => {
        log.push({ kind: 'write', path: p });
        if (window.__hostFail.write) return Promise.reject(new Error('cannot write ' + p));
        store[p] = text;
        return Promise.resolve();
      },
      // The working folder and its subfolders exist, and the files in window.__hostFiles.
      exists: (p) => Promise.resolve(p in store || p === workFolder || (p.startsWith(workFolder + '/') && /^[a-z]+$/.test(p.slice(workFolder.length + 1)))),
      mkdir: () => Promise.resolve(),
      // Bytes are kept as { base64 }, the form readBinaryFile gives back.
      writeFile: (p, bytes) => {
        log.push({ kind: 'write', path: p });
        if (window.__hostFail.write) return Promise.reject(new Error('cannot write ' + p));
        store[p] = { base64: btoa(String.fromCharCode(...bytes)) };
        return Promise.resolve();
      },
    },
    path: { documentDir: () => Promise.resolve(workFolder.replace(/\/Kestrune$/, '')) },
  };
  if (services) {
    for (const name of Object.keys(window.__KESTRUNE__)) if (!services.includes(name)) delete window.__KESTRUNE__[name];
  }
}

// options.host: { answers, files } to run with the stand-in host.
export async function startFilesProbe(browser, t, options = {}) {
  const body = await probeHtml();
  const app = await browser.startPage(t, {
    config: { tileHosts: { osm: '' } },
    ...options,
    storage: { 'qvl-onboarding-done': '1', ...(options.storage || {}) },
    path: 'files-probe.html',
    beforeLoad: async (a) => {
      if (options.host) {
        const host = { answers: [], files: {}, workFolder: '/home/u/Documents/Kestrune', ...options.host };
        await a.context.addInitScript(fakeHost, host);
      }
      await a.context.route(/\/files-probe\.html$/, (route) => route.fulfill({
        status: 200, contentType: 'text/html; charset=utf-8', body,
      }));
    },
  });
  await app.page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  return app;
}

/**
 * Clicks `selector`, answers the browser's file chooser with one file (text as UTF-8, or a
 * Buffer of bytes); returns the chooser's accept.
 */
export async function chooseFile(page, selector, name, text) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(selector)]);
  const accept = await chooser.element().evaluate((e) => e.accept);
  await chooser.setFiles({ name, mimeType: 'application/octet-stream', buffer: Buffer.isBuffer(text) ? text : Buffer.from(text, 'utf8') });
  return accept;
}

/** Chooses the encoding of OziExplorer files in the settings window, as the user does. */
export async function chooseOziEncoding(page, value) {
  await page.click('#btn-settings');
  await page.selectOption('#setting-ozi-encoding', value);
  await page.click('#settings-close');
}

/** Clicks `selector` and waits for the browser download: { name, text, bytes }. */
export async function downloadOf(page, selector) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const stream = await download.createReadStream();
  const chunks = [];
  for await (const c of stream) chunks.push(c);
  const bytes = Buffer.concat(chunks);
  return { name: download.suggestedFilename(), text: bytes.toString('utf8'), bytes };
}

/**
 * Drags files over the map and drops them at its centre, as a file manager does:
 * dragenter/dragover, then drop. files: [{ name, text }]. stopBefore: 'drop' leaves them
 * hovering, 'leave' drags them away again.
 */
export function dropFiles(page, files, { stopBefore } = {}) {
  return page.evaluate(([list, stop]) => {
    const map = document.getElementById('map');
    const r = map.getBoundingClientRect();
    const dt = new DataTransfer();
    for (const f of list) dt.items.add(new File([f.bytes ? Uint8Array.from(f.bytes) : f.text], f.name)); // bytes: a file not in UTF-8
    const at = { bubbles: true, cancelable: true, dataTransfer: dt, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
    const target = document.elementFromPoint(at.clientX, at.clientY);
    target.dispatchEvent(new DragEvent('dragenter', at));
    const over = new DragEvent('dragover', at);
    target.dispatchEvent(over);
    const seen = { prevented: over.defaultPrevented, outline: getComputedStyle(map).outline };
    if (stop === 'drop') return seen;
    if (stop === 'leave') {
      target.dispatchEvent(new DragEvent('dragleave', { ...at, relatedTarget: null }));
    } else {
      target.dispatchEvent(new DragEvent('drop', at));
    }
    return { ...seen, after: getComputedStyle(map).outline };
  }, [files, stopBefore || null]);
}

/** Plain view of the records and open windows. */
export function dataState(page) {
  return page.evaluate(() => {
    const { store } = window.__files;
    const open = (id) => document.getElementById(id).classList.contains('open');
    return {
      sets: store.waypointSets.map((s) => ({ id: s.id, name: s.name, count: s.waypoints.length })),
      activeSetId: store.activeSetId,
      waypoints: store.waypoints.map((w) => ({ name: w.name, desc: w.desc, icon: w.icon, color: w.color, radius: w.radius, lat: w.lat, lng: w.lng, num: w.num, setId: w.setId })),
      tracks: store.tracks.map((t) => ({ id: t.id, name: t.name, color: t.color, points: t.points, pointsData: t.pointsData })),
      routes: store.routes.map((r) => ({ id: r.id, name: r.name, color: r.color, points: r.points, labels: r.labels })),
      gpxFiles: store.importedGpxFiles.map((f) => ({ ...f })),
      undo: store.undoStack.length,
      windows: ['modal-wpts', 'modal-tracks', 'modal-routes', 'modal-files', 'modal-save-gpx'].filter(open),
      view: { center: store.map.getCenter(), zoom: store.map.getZoom() },
    };
  });
}

/** Runs a loader of the page directly: loaders[name](text, fileName, options). */
export function runLoader(page, name, text, fileName, options) {
  return page.evaluate(([n, tx, f, o]) => window.__files.loaders[n](tx, f, o), [name, text, fileName, options]);
}
