// State persistence benchmark in headless Chromium: a state of one 100,000-point track
// with its point data and 2,000 waypoints. Prints, as medians over the runs:
//   collect + serialise + write   collectState(), compact JSON, the local-storage write
//                                 (refused above the quota; a 4 M-character write is timed too)
//   file form                     the indented JSON of "session.json"
//   apply                         applyState() of the same document over the same data
//                                 (clearing the old map objects included)
//   restore from text             JSON.parse and applyState() into an empty map, to the
//                                 first frame drawn after it
//   start-up restore              a reload with that state stored (IndexedDB: it is above
//                                 local storage's quota): reading, parsing, applying, and
//                                 the first frame drawn after it
// and the start-up restore of a state of 5,000 waypoints (in local storage, a fresh profile).
// Build the page first (node scripts/build-page.mjs), then:
//   node bench/persist-state.mjs [runs]
import { launchBrowser, startPage } from '../tests/e2e/browser/harness.js';
import { startPersistProbe, waitStartup } from '../tests/e2e/browser/persist-probe.js';

const runs = Number(process.argv[2] || 5);
const POINTS = 100000;
const WAYPOINTS = 2000;
const MANY_WAYPOINTS = 5000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Runs in the page before its scripts: the time of the first frame after the start-up.
function watchStartupFrame() {
  new MutationObserver((_list, observer) => {
    if (document.documentElement?.dataset.startup !== 'done') return;
    observer.disconnect();
    requestAnimationFrame(() => { window.__restoreFrame = performance.now(); });
  }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-startup'] });
}

// Reloads `runs` times with the stored state as it is; medians of the restore's steps.
async function startupRestore(page, waitReady) {
  const steps = { read: [], parse: [], apply: [], frame: [], total: [] };
  let restored = null;
  for (let k = 0; k < runs; k++) {
    await page.reload();
    await waitReady();
    await waitStartup(page);
    await page.waitForFunction(() => window.__restoreFrame !== undefined, null, { polling: 20 });
    const r = await page.evaluate(() => {
      const at = (n) => performance.getEntriesByName(`kestrune:restore-${n}`)[0]?.startTime;
      const { store } = window.__persistProbe;
      return {
        start: at('start'), read: at('read'), parsed: at('parsed'), end: at('end'), frame: window.__restoreFrame,
        restored: [store.waypoints.length, store.tracks.reduce((n, t) => n + t.points.length, 0)],
      };
    });
    steps.read.push(r.read - r.start);
    steps.parse.push(r.parsed - r.read);
    steps.apply.push(r.end - r.parsed);
    steps.frame.push(r.frame - r.end);
    steps.total.push(r.frame - r.start);
    restored = r.restored;
  }
  return { restored, ...Object.fromEntries(Object.entries(steps).map(([k, v]) => [k, median(v)])) };
}

// Runs in the page before its scripts: JSON.parse and applyState() into an empty map, to
// the next frame; the times of `runs` runs.
function installRestoreFromText() {
  const frame = () => new Promise((res) => requestAnimationFrame(() => res()));
  window.__restoreFromText = async (text, runs) => {
    const p = window.__persistProbe;
    const times = [];
    for (let k = 0; k < runs; k++) {
      p.clearCurrentData();
      await frame();
      const t0 = performance.now();
      p.applyState(JSON.parse(text));
      await frame();
      times.push(performance.now() - t0);
    }
    return times;
  };
}

const chromium = await launchBrowser();
const startApp = () => startPersistProbe({ startPage: (_t, options) => startPage(chromium, options) }, null, {
  beforeLoad: async (a) => {
    await a.context.addInitScript(watchStartupFrame);
    await a.context.addInitScript(installRestoreFromText);
  },
});
const app = await startApp();
let manyApp = null;
try {
  await waitStartup(app.page);
  const result = await app.page.evaluate(async ({ points: n, waypoints: w, runs: r }) => {
    const p = window.__persistProbe;
    const pts = [];
    const data = [];
    for (let i = 0; i < n; i++) {
      pts.push({ lat: 55 + i * 1e-5, lng: 37 + Math.sin(i / 500) * 0.1 });
      data.push({ time: new Date(Date.UTC(2024, 4, 1) + i * 1000).toISOString(), ele: 150 + (i % 40), speed: 12.5, course: (i * 7) % 360 });
    }
    for (let i = 0; i < w; i++) p.addWaypoint({ lat: 55 + (i % 50) / 100, lng: 37 + Math.floor(i / 50) / 100 }, 'КП' + (i + 1), { silent: true });
    const t = p.createTrackFromPoints(pts, 'Ралли');
    t.pointsData = data;
    p.allowStateWrites();

    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const times = { collect: [], serialise: [], write: [], total: [], indented: [], apply: [], write4M: [], fromText: [] };
    let size = 0;
    let stored = true;
    let doc = null;
    for (let k = 0; k < r; k++) {
      const t0 = performance.now();
      doc = p.collectState();
      const t1 = performance.now();
      const text = JSON.stringify(doc);
      const t2 = performance.now();
      try {
        localStorage.removeItem('qvl-state');
        localStorage.setItem('qvl-state', text);
      } catch {
        stored = false;
      }
      const t3 = performance.now();
      JSON.stringify(doc, null, 2);
      const t4 = performance.now();
      size = text.length;
      // what a write costs when the engine takes it: the first 4 million characters
      const part = text.slice(0, 4e6);
      const t5 = performance.now();
      localStorage.setItem('qvl-bench', part);
      times.write4M.push(performance.now() - t5);
      localStorage.removeItem('qvl-bench');
      times.collect.push(t1 - t0);
      times.serialise.push(t2 - t1);
      times.write.push(t3 - t2);
      times.total.push(t3 - t0);
      times.indented.push(t4 - t3);
    }
    for (let k = 0; k < r; k++) {
      const t0 = performance.now();
      p.applyState(doc);
      // the map draws what it was given before the next frame
      await new Promise((res) => requestAnimationFrame(() => res()));
      times.apply.push(performance.now() - t0);
    }
    times.fromText = await window.__restoreFromText(JSON.stringify(doc), r);
    await p.saveState({ force: true });
    return { size, stored, ...Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v)])) };
  }, { points: POINTS, waypoints: WAYPOINTS, runs });
  const big = await startupRestore(app.page, app.waitReady);
  await app.close();

  manyApp = await startApp();
  await waitStartup(manyApp.page);
  await manyApp.page.evaluate((w) => {
    const p = window.__persistProbe;
    for (let i = 0; i < w; i++) p.addWaypoint({ lat: 55 + (i % 70) / 100, lng: 37 + Math.floor(i / 70) / 100 }, 'КП' + (i + 1), { silent: true });
    p.allowStateWrites();
    return p.saveState({ force: true });
  }, MANY_WAYPOINTS);
  const many = await startupRestore(manyApp.page, manyApp.waitReady);
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`state: ${POINTS.toLocaleString('en')} track points with point data, ${WAYPOINTS.toLocaleString('en')} waypoints; `
    + `compact JSON ${(result.size / 1e6).toFixed(1)} M characters; medians of ${runs} runs`);
  console.log(`collectState          ${ms(result.collect)}`);
  console.log(`JSON.stringify        ${ms(result.serialise)}`);
  console.log(`local storage write   ${ms(result.write)}${result.stored ? '' : ' (refused: over the quota)'}`);
  console.log(`collect+serialise+write ${ms(result.total)}   (target < 150 ms)`);
  console.log(`local storage write of 4 M characters (within the quota) ${ms(result.write4M)}`);
  console.log(`indented file text    ${ms(result.indented)}`);
  console.log(`applyState            ${ms(result.apply)}   (over the same data)`);
  const steps = (r) => `read ${ms(r.read)}, parse ${ms(r.parse)}, apply ${ms(r.apply)}, first frame ${ms(r.frame)}`;
  console.log(`restore from text     ${ms(result.fromText)}   (parse + applyState into an empty map + first frame)`);
  console.log(`start-up restore      ${ms(big.total)}   (target ≤ 500 ms; ${steps(big)}; restored ${big.restored.join(' waypoints, ')} track points)`);
  console.log(`start-up restore of ${MANY_WAYPOINTS.toLocaleString('en')} waypoints ${ms(many.total)}   (target ≤ 1000 ms; ${steps(many)})`);
} finally {
  await app.close();
  if (manyApp) await manyApp.close();
  await chromium.close();
}
