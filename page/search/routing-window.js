// The routing window's body: the rows of A and B with their pick buttons, the swap, the
// build and clear buttons, and the panel of figures. Handlers come from the caller.
import { byId, h } from '../frame/dom.js';

function endRow(letter, inputId, placeholder, pickId) {
  return h('div', { className: 'routing-row' },
    h('span', { className: 'routing-mark routing-mark-' + letter.toLowerCase() }, letter),
    h('input', { id: inputId, type: 'text', placeholder, autocomplete: 'off', spellcheck: 'false' }),
    h('button', { id: pickId, className: 'routing-pick', type: 'button', title: 'Выбрать на карте' }, '📍'));
}

const infoRow = (label, id) => h('div', { className: 'routing-info-row' },
  h('span', { className: 'routing-info-label' }, label), h('span', { id, className: 'routing-info-value' }, '—'));

/** Fills modal-routing-body; on: { pickA, pickB, swap, build, clear, toTrack }. */
export function buildRoutingWindow(on) {
  const body = byId('modal-routing-body');
  const button = (text, props, fn) => {
    const b = h('button', { type: 'button', ...props }, text);
    b.addEventListener('click', fn);
    return b;
  };
  body.replaceChildren(
    endRow('A', 'route-from-input', 'Откуда (адрес или клик)', 'route-pick-a'),
    h('div', { className: 'routing-swap-row' },
      button('⇅', { id: 'route-swap', className: 'routing-swap', title: 'Поменять местами' }, on.swap)),
    endRow('B', 'route-to-input', 'Куда (адрес или клик)', 'route-pick-b'),
    h('div', { className: 'routing-buttons' },
      button('🛣 Построить', { id: 'route-build', className: 'btn-primary' }, on.build),
      button('Очистить', { id: 'route-clear', className: 'btn-secondary' }, on.clear)),
    h('div', { id: 'routing-info', hidden: true },
      infoRow('Расстояние', 'routing-distance'),
      infoRow('Время в пути', 'routing-duration'),
      infoRow('Средняя скорость', 'routing-speed'),
      button('💾 В трек', { id: 'route-to-track', className: 'btn-secondary', title: 'Сохранить маршрут как трек' }, on.toTrack)));
  byId('route-pick-a').addEventListener('click', on.pickA);
  byId('route-pick-b').addEventListener('click', on.pickB);
  // Enter in a field builds the route, as the button does.
  for (const id of ['route-from-input', 'route-to-input']) {
    byId(id).addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.isComposing) {
        e.preventDefault();
        on.build();
      }
    });
  }
}

/** Shows the figures of a route ({distance, duration, speed}) or hides the panel (null). */
export function showRouteFigures(figures) {
  byId('routing-distance').textContent = figures ? figures.distance : '—';
  byId('routing-duration').textContent = figures ? figures.duration : '—';
  byId('routing-speed').textContent = figures ? figures.speed : '—';
  byId('routing-info').hidden = !figures;
}

/** Highlights the pick button of the end being picked (null: neither). */
export function highlightPick(end) {
  byId('route-pick-a').classList.toggle('active', end === 'A');
  byId('route-pick-b').classList.toggle('active', end === 'B');
}
