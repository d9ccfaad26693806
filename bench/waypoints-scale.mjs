// Waypoints at scale: 20,000 waypoints (icons, labels, radius circles) in headless Chromium.
//   - a GPX of them dropped on a fresh page, up to the toast and the frame that shows them,
//     beside `gpsbabel -i gpx -f in.gpx -o gpx -F out.gpx` on the same file (alternating run
//     by run, so that a busy moment weighs on both);
//   - the longest main-thread task of a zoom step and of a pan with all of them in view;
//   - undo of the last addition;
//   - bulk edit, "Удалить выбранные" and "Очистить" on a set of 5,000.
// Build the page first (./scripts/build.sh or node scripts/build-page.mjs), then:
//   node bench/waypoints-scale.mjs [runs]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, startPage } from '../tests/e2e/browser/harness.js';
import { startWptProbe } from '../tests/e2e/browser/waypoints-probe.js';
import { waypointsGpx } from '../tests/e2e/browser/waypoints-many-gpx.js';

const runs = Number(process.argv[2] || 3);
const COUNT = 20000;
const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-bench-wpt-'));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(0)} ms  (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)}, ${xs.length} runs)`;

function gpsbabelMs(file) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync('gpsbabel', ['-i', 'gpx', '-f', file, '-o', 'gpx', '-F', path.join(dir, 'out.gpx')]);
  if (r.status !== 0) throw new Error(`gpsbabel failed: ${r.stderr}`);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// In the page: drops the text held in window.__benchText on the map as a file manager does,
// and waits for the toast of the load (its time is taken) and for the frame after it
// (rendered: an animation frame and a message posted from it).
async function dropToToast(page) {
  return page.evaluate(async () => {
    const map = document.getElementById('map');
    const r = map.getBoundingClientRect();
    const dt = new DataTransfer();
    dt.items.add(new File([window.__benchText], 'many.gpx'));
    const at = { bubbles: true, cancelable: true, dataTransfer: dt, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
    const toast = document.getElementById('toast');
    const seen = new Promise((done) => {
      const obs = new MutationObserver(() => {
        if (toast.textContent.includes('many.gpx')) { obs.disconnect(); done(performance.now()); }
      });
      obs.observe(toast, { childList: true, subtree: true, characterData: true, attributes: true });
    });
    const t0 = performance.now();
    const target = document.elementFromPoint(at.clientX, at.clientY);
    target.dispatchEvent(new DragEvent('dragover', at));
    target.dispatchEvent(new DragEvent('drop', at));
    const toastAt = await seen;
    await new Promise((done) => requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => done();
      ch.port2.postMessage(null);
    }));
    return { toast: toastAt - t0, frame: performance.now() - t0, n: window.__wpt.store.waypoints.length };
  });
}

// In the page: runs fn (a function body) and returns the longest task seen until things
// settle (long tasks are those above 50 ms; 0 means none), and the wall time.
function longestTask(page, body) {
  return page.evaluate(async (src) => {
    const tasks = [];
    const obs = new PerformanceObserver((list) => { for (const e of list.getEntries()) tasks.push(e.duration); });
    obs.observe({ type: 'longtask' });
    const t0 = performance.now();
    await (new Function('w', `return (async () => { ${src} })()`))(window.__wpt);
    const settle = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    for (let i = 0; i < 5; i++) await settle();
    await new Promise((done) => setTimeout(done, 300));
    const wall = performance.now() - t0;
    obs.disconnect();
    return { longest: tasks.length ? Math.max(...tasks) : 0, wall };
  }, body);
}

// A stored state of `count` waypoints in one set, as the page keeps it.
function storedState(count) {
  const side = Math.ceil(Math.sqrt(count));
  const waypoints = Array.from({ length: count }, (_, i) => ({
    name: 'КП' + (i + 1), desc: '', icon: '⬤', color: '#4a8adf', radius: i % 3 === 0 ? 0 : 150,
    lat: 55.2 + Math.floor(i / side) / side, lng: 36.8 + (i % side) * 1.6 / side, num: i + 1, setId: 1,
  }));
  return JSON.stringify({
    version: 1, map: { center: { lat: 55.7, lng: 37.6 }, zoom: 9 },
    counters: { wpCounter: count + 1, trackIdCounter: 1, routeIdCounter: 1, waypointSetIdCounter: 2 },
    waypointSets: [{ id: 1, name: 'Набор 1', visible: true }], activeSetId: 1, waypoints, tracks: [], routes: [],
  });
}

// In the page before its scripts: the moment the start-up is marked done, and long tasks.
function watchStartup() {
  window.__startup = { tasks: [] };
  new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__startup.tasks.push(e.duration); }).observe({ type: 'longtask', buffered: true });
  // The root element is not parsed yet here: the whole document is watched.
  new MutationObserver(() => {
    if (document.documentElement?.dataset.startup === 'done' && !window.__startup.done) window.__startup.done = performance.now();
  }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-startup'] });
}

async function startupFigures(state) {
  const app = await startWptProbe({ startPage: (_t, o) => startPage(browser, o) }, null, {
    viewport: { width: 1600, height: 1000 },
    storage: state ? { 'qvl-state': state } : {},
    beforeLoad: (a) => a.context.addInitScript(watchStartup),
  });
  try {
    await app.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 300))));
    return await app.page.evaluate(() => ({ done: window.__startup.done, longest: Math.max(0, ...window.__startup.tasks), n: window.__wpt.store.waypoints.length }));
  } finally {
    await app.close();
  }
}

const ZOOM_STEP = `
  const map = w.store.map;
  await new Promise((done) => { map.once('zoomend', done); map.zoomIn(1); });`;
const ZOOM_OUT = `
  const map = w.store.map;
  await new Promise((done) => { map.once('zoomend', done); map.zoomOut(1); });`;
const PAN = `
  const map = w.store.map;
  await new Promise((done) => { map.once('moveend', done); map.panBy([200, 120], { animate: false }); });`;

const browser = await launchBrowser();
// A fresh page of the waypoint probe, as a navigator's first import of a session.
const freshPage = () => startWptProbe({ startPage: (_t, o) => startPage(browser, o) }, null, { viewport: { width: 1600, height: 1000 } });
const file = path.join(dir, 'many.gpx');
const text = waypointsGpx(COUNT);
writeFileSync(file, text);
const figures = { startEmpty: [], startFull: [], startLongest: [], load: [], loadFrame: [], babel: [], zoomIn: [], zoomOut: [], pan: [], undo: [], bulk: [], deleteTicked: [], clear: [] };
try {
  gpsbabelMs(file);
  const state = storedState(COUNT);
  for (let i = 0; i < runs; i++) {
    figures.startEmpty.push((await startupFigures(null)).done);
    const full = await startupFigures(state);
    if (full.n !== COUNT) throw new Error(`restored ${full.n} of ${COUNT}`);
    figures.startFull.push(full.done);
    figures.startLongest.push(full.longest);
    figures.babel.push(gpsbabelMs(file));
    const app = await freshPage();
    try {
      const { page } = app;
      await page.evaluate((t) => { window.__benchText = t; }, text);
      const load = await dropToToast(page);
      if (load.n !== COUNT) throw new Error(`loaded ${load.n} of ${COUNT}`);
      figures.load.push(load.toast);
      figures.loadFrame.push(load.frame);
      await page.evaluate(() => {
        window.__wpt.frame.closeAllModals();
        const pts = window.__wpt.store.waypoints.map((w) => ({ lat: w.lat, lng: w.lng }));
        window.__wpt.fitToLatLngs(pts);
      });
      await page.waitForTimeout(500);
      figures.zoomIn.push((await longestTask(page, ZOOM_STEP)).longest);
      figures.zoomOut.push((await longestTask(page, ZOOM_OUT)).longest);
      figures.pan.push((await longestTask(page, PAN)).longest);
      figures.undo.push((await longestTask(page, 'w.undoLastAction();')).wall - 300);
    } finally {
      await app.close();
    }
    // Bulk operations on a set of 5,000.
    const app2 = await freshPage();
    try {
      const { page } = app2;
      await page.evaluate((t) => window.__wpt.loaders.loadGPXFile(t, 'five.gpx'), waypointsGpx(5000));
      await page.click('#lbl-wpts').catch(() => {});
      await page.waitForSelector('#modal-wpts.open');
      const timed = (src) => page.evaluate(async (s) => {
        const t0 = performance.now();
        await (new Function('w', `return (async () => { ${s} })()`))(window.__wpt);
        await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
        return performance.now() - t0;
      }, src);
      const tickAll = `document.getElementById('wpt-select-all').checked = true; w.selectAllWaypoints();`;
      figures.bulk.push(await timed(`${tickAll}
        document.getElementById('bulk-radius').value = '300';
        document.getElementById('bulk-color-apply').checked = true;
        document.getElementById('bulk-color').value = '#00aa00';
        w.applyBulkEdit();`));
      figures.deleteTicked.push(await timed(`${tickAll} w.deleteSelectedWaypoints();`));
      await page.evaluate((t) => window.__wpt.loaders.loadGPXFile(t, 'again.gpx'), waypointsGpx(5000));
      figures.clear.push(await timed(`
        const p = w.clearAllWaypoints();
        await new Promise((r) => setTimeout(r, 0));
        document.getElementById('modal-dialog-ok').click();
        await p;`));
    } finally {
      await app2.close();
    }
  }
  console.log(`${COUNT} waypoints (${(text.length / 1e6).toFixed(1)} MB GPX, icons, labels, two in three with a circle)`);
  console.log(`  dropped on a fresh page, to the toast   ${fmt(figures.load)}`);
  console.log(`  ... to the end of the next frame        ${fmt(figures.loadFrame)}`);
  console.log(`  gpsbabel gpx -> gpx                     ${fmt(figures.babel)}`);
  console.log(`  ratio ours / gpsbabel: ${(median(figures.load) / median(figures.babel)).toFixed(2)} to the toast, `
    + `${(median(figures.loadFrame) / median(figures.babel)).toFixed(2)} to the frame  (target at most 2)`);
  console.log(`  start-up to "done", empty state         ${fmt(figures.startEmpty)}`);
  console.log(`  start-up to "done", 20,000 restored     ${fmt(figures.startFull)}`);
  console.log(`  longest task of that start-up           ${fmt(figures.startLongest)}`);
  console.log(`  longest task, zoom in step, all in view ${fmt(figures.zoomIn)}  (0: none above 50 ms)`);
  console.log(`  longest task, zoom out step             ${fmt(figures.zoomOut)}`);
  console.log(`  longest task, pan                       ${fmt(figures.pan)}`);
  console.log(`  undo of the last addition (wall)        ${fmt(figures.undo)}`);
  console.log('5,000 waypoints in the active set, all ticked');
  console.log(`  bulk edit (radius, colour)              ${fmt(figures.bulk)}`);
  console.log(`  "Удалить выбранные"                     ${fmt(figures.deleteTicked)}`);
  console.log(`  "Очистить" after confirmation           ${fmt(figures.clear)}`);
} finally {
  await browser.close();
}
