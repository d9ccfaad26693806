// The two charts of the report: speed along the race distance with a line at each taken
// КП and a cursor on the map that follows the pointer, and the mean speed of each leg.
// Chart.js and its annotation plug-in are loaded on first use.
import { byId } from '../frame/dom.js';
import { showToast } from '../frame/toast.js';
import { loadCharts } from '../frame/libs.js';
import { rr } from './state.js';
import { racePoints, legBars, COLOR_GREEN } from './views-core.js';
import { rrShowCursor, rrZoomSegment } from './overlays.js';

const AXIS_COLOR = '#5a7aaa';
const GRID_COLOR = 'rgba(42,74,122,0.3)';

const axis = (title, grid = true) => ({
  title: { display: true, text: title, color: AXIS_COLOR, font: { size: 10 } },
  ticks: { color: AXIS_COLOR, font: { size: 9 } },
  grid: grid ? { color: GRID_COLOR } : { display: false },
});

const common = () => ({
  animation: false,
  responsive: true,
  maintainAspectRatio: false,
  plugins: { legend: { display: false } },
});

function cpLines(report, race) {
  const annotations = {};
  for (const cp of report.hitCPs) {
    if (cp.trackIdx < report.raceStartIdx || cp.trackIdx > report.raceEndIdx) continue;
    annotations['cp' + cp.cpIdx] = {
      type: 'line', xMin: race[cp.trackIdx - report.raceStartIdx].x, xMax: race[cp.trackIdx - report.raceStartIdx].x,
      borderColor: 'rgba(255,255,255,0.3)', borderWidth: 1, borderDash: [4, 4],
      label: { display: true, content: cp.label, position: 'start', font: { size: 9 }, color: '#9ab8d0', backgroundColor: 'rgba(0,0,0,0)', padding: 2 },
    };
  }
  return annotations;
}

function speedChart(Chart, report) {
  const race = racePoints(report);
  const pointOf = (raw) => race[raw.i - report.raceStartIdx];
  const pts = report.track.points;
  const options = common();
  Object.assign(options, {
    parsing: false,
    normalized: true,
    interaction: { mode: 'nearest', axis: 'x', intersect: false },
    scales: { x: { type: 'linear', ...axis('км'), ticks: { ...axis('км').ticks, maxTicksLimit: 15 } }, y: axis('км/ч') },
    onHover: (event, active, chart) => {
      if (!active.length) return;
      const raw = chart.data.datasets[0].data[active[0].index];
      const p = raw && pts[raw.i];
      if (p) rrShowCursor(p.lat, p.lng);
    },
  });
  options.plugins.decimation = { enabled: true, algorithm: 'lttb', samples: 2000 };
  options.plugins.annotation = { annotations: cpLines(report, race) };
  options.plugins.tooltip = {
    callbacks: {
      title: (items) => pointOf(items[0].raw).x + ' км',
      label: (item) => 'Скорость: ' + pointOf(item.raw).y.toFixed(1) + ' км/ч',
    },
  };
  return new Chart(byId('rr-chart-speed'), {
    type: 'line',
    data: {
      datasets: [{
        label: 'Скорость (км/ч)', data: race.map((p) => ({ x: p.x, y: p.y, i: p.i })),
        borderColor: COLOR_GREEN, borderWidth: 1.5, pointRadius: 0, pointHoverRadius: 0, fill: false, tension: 0.3,
      }],
    },
    options,
  });
}

function legChart(Chart, report) {
  const bars = legBars(report);
  const options = common();
  Object.assign(options, {
    scales: { x: axis('', false), y: axis('км/ч') },
    onClick: (event, active) => {
      if (active.length) rrZoomSegment(bars[active[0].index].seg.fromIdx, bars[active[0].index].seg.toIdx);
    },
  });
  options.scales.x.title.display = false;
  options.plugins.tooltip = { callbacks: { label: (item) => item.parsed.y + ' км/ч' } };
  return new Chart(byId('rr-chart-seg-speed'), {
    type: 'bar',
    data: {
      labels: bars.map((b) => b.label),
      datasets: [{ label: 'Ср. скорость (км/ч)', data: bars.map((b) => b.value), backgroundColor: bars.map((b) => b.color), borderRadius: 4 }],
    },
    options,
  });
}

export function rrDestroyCharts() {
  rr.chartSpeed?.destroy();
  rr.chartSeg?.destroy();
  rr.chartSpeed = null;
  rr.chartSeg = null;
}

// Each build supersedes the ones still waiting for the library.
let generation = 0;

/** Builds both charts anew; resolves when they are drawn (or could not be). */
export async function rrRenderCharts() {
  rrDestroyCharts();
  const report = rr.data;
  if (!report) return;
  const mine = ++generation;
  let Chart;
  try {
    Chart = await loadCharts();
  } catch (e) {
    if (mine === generation) showToast('❌ ' + e.message);
    return;
  }
  if (mine !== generation || rr.data !== report) return;
  rrDestroyCharts();
  rr.chartSpeed = speedChart(Chart, report);
  if (report.segments.length) rr.chartSeg = legChart(Chart, report);
}

/** Lets both charts take the panel's new size. */
export function rrResizeCharts() {
  rr.chartSpeed?.resize();
  rr.chartSeg?.resize();
}
