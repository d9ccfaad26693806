// Race analysis of a 100,000-point timestamped track against a route of 50 КП (45 taken,
// 5 off the track, the worst case: each missed КП walks the rest of the track), and the
// view models the panel builds from it (race points, line pieces, timeline).
//   node bench/race-report.mjs [runs]
import { buildRaceReport } from '../page/report/analysis.js';
import { racePoints, linePieces, timelineModel } from '../page/report/views-core.js';

const runs = Number(process.argv[2] || 21);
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

if (import.meta.url === `file://${process.argv[1]}`) {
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
