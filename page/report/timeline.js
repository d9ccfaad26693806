// The timeline tab: driving and standing side by side over the race time, the taken КП below.
import { byId, h } from '../frame/dom.js';
import { rr } from './state.js';
import { timelineModel, intervalTip } from './views-core.js';
import { rrZoomSegment } from './overlays.js';

export function rrRenderTimeline() {
  const report = rr.data;
  const bar = byId('rr-timeline-bar');
  const labels = byId('rr-timeline-labels');
  if (!report || !bar) return;
  const model = timelineModel(report);
  if (model.message) {
    bar.replaceChildren(h('div', { className: 'rr-timeline-empty' }, model.message));
    bar.classList.add('empty');
    labels.replaceChildren();
    return;
  }
  bar.classList.remove('empty');
  bar.replaceChildren(...model.intervals.map((iv) => {
    const el = h('div', { className: 'rr-tl-' + iv.type, dataset: { tip: intervalTip(iv) } });
    el.style.width = iv.widthPct + '%';
    el.append(h('span', { className: 'rr-tl-tip' }, intervalTip(iv)));
    el.addEventListener('click', () => rrZoomSegment(iv.fromIdx, iv.toIdx));
    return el;
  }));
  labels.replaceChildren(...model.marks.map((m) => {
    const el = h('span', { className: 'rr-tl-cp' }, m.label);
    el.style.left = m.leftPct + '%';
    return el;
  }));
}
