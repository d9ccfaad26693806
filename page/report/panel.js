// The report panel below the map: header with the export button, tabs and close mark;
// overview cards; the legs table; the tab contents; the resize handle on its top edge.
import { store } from '../store.js';
import { byId, h } from '../frame/dom.js';
import { rr } from './state.js';
import { overviewCards, headerInfo, legRows, LEG_HEADERS } from './views-core.js';
import { rrRenderCharts, rrDestroyCharts, rrResizeCharts } from './charts.js';
import { rrRenderTimeline } from './timeline.js';
import { rrRenderMapOverlays, rrClearOverlays, rrZoomSegment } from './overlays.js';
import { rrExportHTML } from './export.js';

const PANEL_HEIGHT = 280;
const MIN_HEIGHT = 150;
const MAX_SHARE = 0.7;
const CHARTS_DELAY_MS = 50;
const TABS = [['segments', 'Сегменты'], ['charts', 'Графики'], ['timeline', 'Timeline']];

const panel = () => byId('race-report-panel');

function buildPanel(el) {
  const exportBtn = h('button', { id: 'rr-export-btn', className: 'rr-head-btn', title: 'Сохранить как HTML' }, 'Экспорт');
  exportBtn.addEventListener('click', () => rrExportHTML());
  const close = h('button', { id: 'rr-close-btn', className: 'rr-close', title: 'Закрыть отчёт' }, '✕');
  close.addEventListener('click', () => rrClose());
  const tabs = TABS.map(([name, text]) => {
    const b = h('button', { className: 'rr-tab', id: 'rr-tab-' + name, dataset: { tab: name } }, text);
    b.addEventListener('click', () => rrSwitchTab(name));
    return b;
  });
  el.replaceChildren(
    h('div', { id: 'rr-resize-handle' }),
    h('div', { className: 'rr-header' },
      h('span', { className: 'rr-title' }, 'Race Report'),
      h('span', { id: 'rr-header-info' }),
      exportBtn,
      h('div', { className: 'rr-tabs' }, ...tabs),
      close),
    h('div', { className: 'rr-body' },
      h('div', { id: 'rr-overview' }),
      h('div', { id: 'rr-content-segments', className: 'rr-content' },
        h('table', { id: 'rr-segments-table' })),
      h('div', { id: 'rr-content-charts', className: 'rr-content' },
        h('div', { className: 'rr-chart-box' }, h('canvas', { id: 'rr-chart-speed' })),
        h('div', { className: 'rr-chart-box' }, h('canvas', { id: 'rr-chart-seg-speed' }))),
      h('div', { id: 'rr-content-timeline', className: 'rr-content' },
        h('div', { id: 'rr-timeline-bar' }),
        h('div', { id: 'rr-timeline-labels' }))));
}

function renderOverview(report) {
  byId('rr-overview').replaceChildren(...overviewCards(report).map((c) =>
    h('div', { className: 'rr-card' + (c.accent ? ' rr-accent' : '') },
      h('div', { className: 'rr-card-label' }, c.label),
      h('div', { className: 'rr-card-val' }, c.value))));
}

/** The legs table; a row click zooms the map to its leg. */
export function rrRenderSegments() {
  const report = rr.data;
  if (!report) return;
  const head = h('thead', {}, h('tr', {}, ...LEG_HEADERS.map((t) => h('th', {}, t))));
  const rows = legRows(report).map(({ seg, pace, cells }) => {
    const tr = h('tr', { className: pace || null, title: 'Клик — показать на карте', dataset: { num: String(seg.num) } }, ...cells.map((c) => h('td', {}, c)));
    tr.addEventListener('click', () => rrZoomSegment(seg.fromIdx, seg.toIdx));
    return tr;
  });
  byId('rr-segments-table').replaceChildren(head, h('tbody', {}, ...rows));
}

/** Shows the whole report of rr.data. */
export function rrRender() {
  const report = rr.data;
  const el = panel();
  if (!report || !el) return;
  if (!el.firstChild) buildPanel(el);
  el.hidden = false;
  el.style.height = PANEL_HEIGHT + 'px';
  byId('rr-header-info').textContent = headerInfo(report);
  renderOverview(report);
  rrRenderSegments();
  rrRenderCharts();
  rrRenderTimeline();
  rrRenderMapOverlays();
  rrInitResize();
  rrSwitchTab('segments');
  store.map?.invalidateSize();
}

let chartsTimer = null;

/** Shows one tab: "segments", "charts" or "timeline". */
export function rrSwitchTab(name) {
  for (const [tab] of TABS) {
    byId('rr-tab-' + tab)?.classList.toggle('active', tab === name);
    byId('rr-content-' + tab)?.classList.toggle('active', tab === name);
  }
  clearTimeout(chartsTimer);
  // Charts built while hidden have no size: build them again once the tab shows.
  if (name === 'charts') chartsTimer = setTimeout(() => rrRenderCharts(), CHARTS_DELAY_MS);
}

/** Hides the panel and drops the report with its charts and map objects. */
export function rrClose() {
  const el = panel();
  if (el) el.hidden = true;
  clearTimeout(chartsTimer);
  rrClearOverlays();
  rrDestroyCharts();
  rr.data = null;
  store.map?.invalidateSize();
}

/** The drag on the top edge that sets the panel's height; installed once. */
export function rrInitResize() {
  if (rr.resizeInited) return;
  rr.resizeInited = true;
  let resizing = false;
  let startY = 0;
  let startH = 0;
  byId('rr-resize-handle').addEventListener('mousedown', (e) => {
    e.preventDefault();
    resizing = true;
    startY = e.clientY;
    startH = panel().offsetHeight;
  });
  document.addEventListener('mousemove', (e) => {
    if (!resizing) return;
    const height = Math.min(window.innerHeight * MAX_SHARE, Math.max(MIN_HEIGHT, startH - (e.clientY - startY)));
    panel().style.height = Math.round(height) + 'px';
  });
  document.addEventListener('mouseup', () => {
    if (!resizing) return;
    resizing = false;
    rrResizeCharts();
    store.map?.invalidateSize();
  });
}
