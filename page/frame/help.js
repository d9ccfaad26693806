// The shortcut help: a veil over the whole page with the table of keys. Only its
// "Закрыть" button or a click on the veil outside the box removes it.
import { byId, h } from './dom.js';

const SHORTCUT_ROWS = Object.freeze([
  ['H / Пробел', 'Навигация (рука)'],
  ['W', 'Добавить точку'],
  ['T', 'Новый трек'],
  ['R', 'Новый маршрут'],
  ['M', 'Линейка'],
  ['D', 'Выделить область (скачивание)'],
  ['L', 'Слои и карты'],
  ['K', 'Блокировка объектов'],
  ['F', 'Вписать все объекты'],
  ['Delete', 'Удалить выбранный объект'],
  ['Ctrl+Z', 'Отменить'],
  ['Ctrl+S', 'Сохранить GPX'],
  ['ESC', 'Отмена / закрыть'],
  ['?', 'Эта справка'],
]);

export function showShortcutsHelp() {
  if (byId('shortcuts-help')) return;
  const close = h('button', { className: 'btn-secondary help-close', id: 'shortcuts-help-close' }, 'Закрыть');
  const box = h('div', { className: 'help-box' },
    h('div', { className: 'help-title' }, 'Горячие клавиши'),
    SHORTCUT_ROWS.map(([key, text]) => h('div', { className: 'help-row' },
      h('span', { className: 'key-cap' }, key), h('span', {}, text))),
    close);
  const veil = h('div', { className: 'veil veil-help', id: 'shortcuts-help' }, box);
  close.addEventListener('click', () => veil.remove());
  veil.addEventListener('click', (e) => { if (e.target === veil) veil.remove(); });
  document.body.appendChild(veil);
}
