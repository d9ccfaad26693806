// The GPS panel, shown while GPS is on: the link's state, the route to lead along, the next
// control point, following the car, and the recording's buttons. It only shows; index.js
// decides.
import { h, byId } from '../frame/dom.js';

export function buildPanel({ onFollow, onRecord, onPause, onStopRecord, onRoute, onStopGuide }) {
  const btn = (id, text, fn, cls = 'btn-secondary') => {
    const el = h('button', { id, className: `${cls} gnss-btn` }, text);
    el.addEventListener('click', () => { el.blur(); fn(); });
    return el;
  };
  const route = h('select', { id: 'gnss-route' });
  route.addEventListener('change', () => onRoute(route.value));
  const panel = h('div', { id: 'gnss-panel', className: 'gnss-panel', hidden: true },
    h('div', { id: 'gnss-status', className: 'gnss-status' }, '—'),
    h('div', { className: 'gnss-row' }, h('label', { htmlFor: 'gnss-route' }, 'Ведём по маршруту'), route),
    h('div', { className: 'gnss-row gnss-nav-row' },
      h('span', { id: 'gnss-nav', className: 'gnss-nav' }, ''),
      btn('gnss-nav-stop', '✕', onStopGuide, 'btn-secondary gnss-small')),
    h('div', { className: 'gnss-row' },
      btn('gnss-follow', '🎯 Следовать за машиной', onFollow, 'btn-primary'),
      btn('gnss-record', '⏺ Запись', onRecord),
      btn('gnss-pause', '⏸ Пауза', onPause),
      btn('gnss-record-stop', '⏹ Стоп', onStopRecord),
      h('span', { id: 'gnss-rec-info', className: 'gnss-rec-info' }, '')));
  document.body.appendChild(panel);
  return panel;
}

export function showPanel(on) {
  byId('gnss-panel').hidden = !on;
}

export function setPanelStatus(text, state) {
  const el = byId('gnss-status');
  el.textContent = text;
  el.dataset.state = state;
}

export function fillRoutes(routes, selectedId) {
  const select = byId('gnss-route');
  const options = [h('option', { value: '' }, '— нет —'), ...routes.map((r) => h('option', { value: String(r.id) }, r.name))];
  select.replaceChildren(...options);
  select.value = selectedId == null ? '' : String(selectedId);
}

export function showGuidance(text) {
  byId('gnss-nav').textContent = text;
  byId('gnss-nav-stop').hidden = !text;
}

export function showFollowButton(visible) {
  byId('gnss-follow').hidden = !visible;
}

export function showRecording(recording, paused, count) {
  byId('gnss-record').hidden = recording;
  byId('gnss-pause').hidden = !recording;
  byId('gnss-pause').textContent = paused ? '▶ Продолжить' : '⏸ Пауза';
  byId('gnss-record-stop').hidden = !recording;
  byId('gnss-rec-info').textContent = recording ? `${paused ? '⏸' : '●'} ${count} точек` : '';
}
