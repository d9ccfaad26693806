// Race analysis of a 100,000-point timestamped track against a route of 50 КП (45 taken,
// 5 off the track, the worst case: each missed КП walks the rest of the track), and the
// view models the panel builds from it (race points, line pieces, timeline).
//   node bench/race-report.mjs [runs]            the analysis under node
//   node bench/race-report.mjs --browser [runs]  the panel in headless Chromium
import { buildRaceReport } from '../page/report/analysis.js';
import { racePoints, linePieces, timelineModel } from '../page/report/views-core.js';

const runs = Number(process.argv.find((a, k) => k >= 2 && /^\d+$/.test(a)) || 21);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export function benchRace(n = 100000, cps = 50) {
  const points = [];
  const pointsData = [];
  const t0 = Date.UTC(2024, 4, 1, 6, 0, 0);
  let sec = 0;
  for (let i = 0; i < n; i++) {
    // about 10 m a point, standing still for 40 points every 5,000
    const standing = i % 5000 >= 2000 && i % 5000 < 2040;
    if (!standing) sec += 1;
    else sec += 2;
    const k = standing ? i - (i % 5000) + 2000 : i;
    points.push({ lat: 55.4 + k * 0.00009, lng: 37.0 + 0.02 * Math.sin(k / 3000) });
    pointsData.push({ time: new Date(t0 + sec * 1000).toISOString(), ele: 150 + 30 * Math.sin(i / 700) });
  }
  const route = { id: 1, name: 'Маршрут', points: [], labels: [] };
  for (let c = 0; c < cps; c++) {
    const p = points[Math.floor(((c + 0.5) / cps) * n)];
    // every tenth КП lies 2 km off the track
    route.points.push(c % 10 === 7 ? { lat: p.lat, lng: p.lng + 0.03 } : { lat: p.lat, lng: p.lng });
  }
  return { track: { id: 1, name: 'Гонка', points, pointsData }, route };
}

if (import.meta.url === `file://${process.argv[1]}` && !process.argv.includes('--browser')) {
  const { track, route } = benchRace();
  const analysis = [];
  const views = [];
  let report;
  for (let r = 0; r < runs; r++) {
    const a = performance.now();
    ({ report } = buildRaceReport(track, route, 30));
    const b = performance.now();
    linePieces(racePoints(report).map((p) => p.y));
    timelineModel(report);
    const c = performance.now();
    analysis.push(b - a);
    views.push(c - b);
  }
  console.log(`track ${track.points.length} points, route ${route.points.length} КП: ${report.hitCPs.length} taken, ${report.missedCPs.length} missed, ${report.segments.length} legs, ${report.overall.stops.length} stops`);
  console.log(`analysis (match + legs + overall): median ${median(analysis).toFixed(1)} ms, min ${Math.min(...analysis).toFixed(1)} ms over ${runs} runs`);
  console.log(`view models (race points, line pieces, timeline): median ${median(views).toFixed(1)} ms`);
}

// In headless Chromium (after node scripts/build-page.mjs): the panel for the same race,
// from rrRender to the frame that shows the cards, table, timeline, map overlays and the
// charts (built in the hidden tab), then the charts tab shown and its charts rebuilt.
if (import.meta.url === `file://${process.argv[1]}` && process.argv.includes('--browser')) {
  const { launchBrowser, startPage } = await import('../tests/e2e/browser/harness.js');
  const { probeHtml } = await import('../tests/e2e/browser/probe-page.js');
  const browser = await launchBrowser();
  const body = await probeHtml('report');
  const { track, route } = benchRace();
  const renders = [];
  const tabs = [];
  for (let r = 0; r < Math.min(runs, 7); r++) {
    const app = await startPage(browser, {
      config: { tileHosts: { osm: '' } },
      storage: { 'qvl-onboarding-done': '1' },
      path: 'report-probe.html',
      beforeLoad: async (a) => {
        await a.context.route(/\/report-probe\.html$/, (rt) => rt.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body }));
      },
    });
    await app.page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
    const got = await app.page.evaluate(async ([trk, rte]) => {
      const { tracks, routes, report, store, analysis, loadCharts } = window.__rr;
      const frame = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
      const t = tracks.createTrackFromPoints(trk.points, trk.name, { pointSize: 0 });
      t.pointsData = trk.pointsData;
      const ro = routes.createRouteFromPoints(rte.points, rte.name, rte.labels);
      await loadCharts();
      await frame();
      report.rr.data = analysis.buildRaceReport(t, ro, 30).report;
      const a = performance.now();
      report.rrRender();
      while (!report.rr.chartSpeed) await new Promise((res) => setTimeout(res, 0));
      await frame();
      const b = performance.now();
      report.rrSwitchTab('charts');
      const before = report.rr.chartSpeed;
      while (report.rr.chartSpeed === before || !report.rr.chartSpeed) await new Promise((res) => setTimeout(res, 0));
      await frame();
      const c = performance.now();
      return [b - a, c - b - 50, store.map.hasLayer(report.rr.overlays[0])];
    }, [track, route]);
    renders.push(got[0]);
    tabs.push(got[1]);
    await app.close();
  }
  console.log(`panel render (cards, table, timeline, ${Math.ceil((track.points.length - 1) / 5)} line pieces, charts), to the painted frame: median ${median(renders).toFixed(0)} ms`);
  console.log(`charts tab shown: rebuild to the painted frame (beyond its 50 ms wait): median ${median(tabs).toFixed(0)} ms`);
  await browser.close();
}
