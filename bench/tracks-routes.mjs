// Tracks and routes at the scale a rally log brings, in headless Chromium:
//   - building the map objects of a 100,000-point track with point markers (line, markers,
//     first frame drawn);
//   - one pan frame with it visible: a pan by 100 x 50 px ends in one redraw of the canvas,
//     the costliest frame of a pan (frames while dragging only move the canvas); measured
//     with the whole track in view and close up;
//   - a zoom step with it visible (all points projected again);
//   - rebuilding the track list with 200 tracks.
// Build first (node scripts/build-page.mjs), then: node bench/tracks-routes.mjs [runs]
import { launchBrowser, startPage } from '../tests/e2e/browser/harness.js';
import { probeHtml } from '../tests/e2e/browser/tracks-routes-probe.js';

const runs = Number(process.argv[2] || 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const browser = await launchBrowser();
const body = await probeHtml();

async function openProbe() {
  const app = await startPage(browser, {
    config: { tileHosts: { osm: '' } },
    storage: { 'qvl-onboarding-done': '1' },
    path: 'tracks-routes-probe.html',
    beforeLoad: async (a) => {
      await a.context.route(/\/tracks-routes-probe\.html$/, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body }));
    },
  });
  await app.page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  return app;
}

const results = { build: [], panAll: [], panPresented: [], panBaseline: [], panClose: [], zoom: [], list: [] };
for (let run = 0; run < runs; run++) {
  const app = await openProbe();
  const r = await app.page.evaluate(async () => {
    const { tracks, trackWindow, store, bus } = window.__geo;
    const map = store.map;
    const frame = () => new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res)));
    const pts = [];
    for (let i = 0; i < 100000; i++) pts.push({ lat: 55.4 + (0.7 * i) / 100000 + 0.01 * Math.sin(i / 50), lng: 37.0 + 1.2 * Math.sin(i / 9000) });
    await frame();
    let t0 = performance.now();
    const tr = tracks.createTrackFromPoints(pts, 'Ралли');
    tr.pointsData = pts.map(() => ({}));
    await frame();
    const build = performance.now() - t0;

    const pan = () => {
      const s = performance.now();
      map.panBy([100, 50], { animate: false });
      return performance.now() - s;
    };
    map.fitBounds(tracks.trackLine(tr).getBounds(), { animate: false });
    await frame();
    const all = [];
    for (let i = 0; i < 5; i++) { all.push(pan()); await frame(); }
    // the same pan until two frames later, beside two frames of a pan of the empty map
    const presented = [];
    const baseline = [];
    tracks.trackLine(tr).remove();
    tracks.trackPointsLayer(tr).remove();
    for (let i = 0; i < 5; i++) {
      const s = performance.now();
      map.panBy([-100, -50], { animate: false });
      await frame();
      baseline.push(performance.now() - s);
    }
    tracks.trackLine(tr).addTo(map);
    tracks.trackPointsLayer(tr).addTo(map);
    await frame();
    for (let i = 0; i < 5; i++) {
      const s = performance.now();
      map.panBy([-100, -50], { animate: false });
      await frame();
      presented.push(performance.now() - s);
    }
    map.setView([pts[50000].lat, pts[50000].lng], 15, { animate: false });
    await frame();
    const close = [];
    for (let i = 0; i < 5; i++) { close.push(pan()); await frame(); }
    t0 = performance.now();
    map.setZoom(14, { animate: false });
    const zoom = performance.now() - t0;

    tracks.createTrackFromPoints([], 'x'); // keep ids going
    for (let i = 0; i < 199; i++) {
      const p = [];
      for (let k = 0; k < 500; k++) p.push({ lat: 55 + i * 0.001 + k * 0.0001, lng: 37 + k * 0.0001 });
      tracks.createTrackFromPoints(p, 'Трек ' + i);
    }
    store.tracks.splice(1, 1);
    bus.emit('tracks-changed');
    const lists = [];
    for (let i = 0; i < 5; i++) {
      const s = performance.now();
      trackWindow.updateTrackList();
      lists.push(performance.now() - s);
    }
    const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    return { build, panAll: med(all), panPresented: med(presented), panBaseline: med(baseline), panClose: med(close), zoom, list: med(lists), rows: document.querySelectorAll('#track-list .trk-row').length };
  });
  for (const k of Object.keys(results)) results[k].push(r[k]);
  if (run === 0) console.log(`(list rows: ${r.rows})`);
  await app.close();
}
await browser.close();

const show = (label, xs, target) => console.log(`${label.padEnd(48)} median ${median(xs).toFixed(1).padStart(7)} ms  (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})${target ? `  target < ${target} ms` : ''}`);
console.log(`${runs} runs, headless Chromium`);
show('build 100,000-point track with markers', results.build, 1000);
show('pan frame, whole track in view', results.panAll, 50);
show('  the same, until two frames later (vsync incl.)', results.panPresented);
show('  two frames of a pan of the empty map', results.panBaseline);
show('pan frame, close up (zoom 15)', results.panClose, 50);
show('zoom step 15 -> 14', results.zoom);
show('track list rebuild, 200 tracks', results.list);
