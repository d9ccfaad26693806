// State persistence benchmark in headless Chromium: a state of one 100,000-point track
// with its point data and 2,000 waypoints. Prints, as medians over the runs:
//   collect + serialise + write   collectState(), compact JSON, the local-storage write
//                                 (refused above the quota; a 4 M-character write is timed too)
//   file form                     the indented JSON of "session.json"
//   apply                         applyState() of the same document (map objects included)
// Build the page first (node scripts/build-page.mjs), then:
//   node bench/persist-state.mjs [runs]
import { launchBrowser, startPage } from '../tests/e2e/browser/harness.js';
import { startPersistProbe, waitStartup } from '../tests/e2e/browser/persist-probe.js';

const runs = Number(process.argv[2] || 5);
const POINTS = 100000;
const WAYPOINTS = 2000;

const chromium = await launchBrowser();
const app = await startPersistProbe({ startPage: (_t, options) => startPage(chromium, options) }, null, {});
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
    const times = { collect: [], serialise: [], write: [], total: [], indented: [], apply: [], write4M: [] };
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
    return { size, stored, ...Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v)])) };
  }, { points: POINTS, waypoints: WAYPOINTS, runs });
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`state: ${POINTS.toLocaleString('en')} track points with point data, ${WAYPOINTS.toLocaleString('en')} waypoints; `
    + `compact JSON ${(result.size / 1e6).toFixed(1)} M characters; medians of ${runs} runs`);
  console.log(`collectState          ${ms(result.collect)}`);
  console.log(`JSON.stringify        ${ms(result.serialise)}`);
  console.log(`local storage write   ${ms(result.write)}${result.stored ? '' : ' (refused: over the quota)'}`);
  console.log(`collect+serialise+write ${ms(result.total)}   (target < 150 ms)`);
  console.log(`local storage write of 4 M characters (within the quota) ${ms(result.write4M)}`);
  console.log(`indented file text    ${ms(result.indented)}`);
  console.log(`applyState            ${ms(result.apply)}   (target < 1500 ms)`);
} finally {
  await app.close();
  await chromium.close();
}
