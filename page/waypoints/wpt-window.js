// The waypoint window (modal-wpts): the set bar, search and row tools, the bulk panel, the
// table and the file buttons. Built here into the window's body; the table itself is
// wpt-table.js, the row operations wpt-bulk.js.
import { byId, h } from '../frame/dom.js';
import { runAction } from '../frame/actions.js';
import { BULK_ICONS } from '../core/symbols.js';
import {
  getActiveSet, onSetSelectChange, promptNewSet, toggleSetVisibility, renameWaypointSet,
} from './sets.js';
import { deleteWaypointSet } from './set-delete.js';
import { initWptTable, updateWptTable } from './wpt-table.js';
import {
  selectAllWaypoints, deleteSelectedWaypoints, clearAllWaypoints, toggleBulkEditPanel, applyBulkEdit,
} from './wpt-bulk.js';

const button = (id, text, props = {}) => h('button', { type: 'button', id, ...props }, text);

function setBar() {
  return h('div', { className: 'wpt-set-bar' },
    h('span', { className: 'wpt-caption' }, 'Набор:'),
    h('select', { id: 'wpt-set-select' }),
    button('wpt-set-new', '+', { className: 'wpt-btn', title: 'Новый набор' }),
    button('wpt-set-toggle', '👁', { className: 'wpt-btn', title: 'Скрыть/показать' }),
    button('wpt-set-rename', '✏', { className: 'wpt-btn', title: 'Переименовать' }),
    button('wpt-set-delete', '✕', { className: 'wpt-btn wpt-btn-danger', title: 'Удалить набор' }));
}

function rowTools() {
  return h('div', { className: 'wpt-tools' },
    h('input', { type: 'text', id: 'wpt-search', placeholder: '🔍 Поиск по названию...', autocomplete: 'off', spellcheck: 'false' }),
    h('div', { className: 'wpt-tools-row' },
      h('label', { className: 'wpt-check' }, h('input', { type: 'checkbox', id: 'wpt-select-all' }), 'Все'),
      button('wpt-bulk-toggle', '✏ Редактировать', { className: 'wpt-btn' }),
      button('wpt-delete-selected', '🗑 Удалить выбранные', { className: 'wpt-btn wpt-btn-danger' }),
      button('wpt-clear', '🗑 Очистить', { className: 'wpt-btn wpt-btn-danger' })));
}

function bulkPanel() {
  const icons = h('select', { id: 'bulk-icon' },
    h('option', { value: '' }, '— не менять'),
    BULK_ICONS.map((i) => h('option', { value: i.symbol }, i.symbol + ' ' + i.label)));
  return h('div', { id: 'bulk-edit-panel', className: 'wpt-bulk', hidden: true },
    h('div', { className: 'wpt-bulk-caption' }, '✏ Массовое редактирование'),
    h('div', { className: 'wpt-bulk-row' },
      h('label', { for: 'bulk-radius' }, 'Радиус:'),
      h('input', { type: 'number', id: 'bulk-radius', min: '0', placeholder: '—' })),
    h('div', { className: 'wpt-bulk-row' },
      h('label', { for: 'bulk-color' }, 'Цвет:'),
      h('input', { type: 'color', id: 'bulk-color', value: '#4a8adf' }),
      h('label', { className: 'wpt-check' }, h('input', { type: 'checkbox', id: 'bulk-color-apply' }), 'применить')),
    h('div', { className: 'wpt-bulk-row' }, h('label', { for: 'bulk-icon' }, 'Иконка:'), icons),
    h('div', { className: 'wpt-bulk-buttons' },
      button('bulk-cancel', 'Отмена', { className: 'btn-secondary' }),
      button('bulk-apply', 'Применить', { className: 'btn-primary' })));
}

function table() {
  const head = h('tr', {}, ['', '', '#', 'Название', 'Координаты', 'R'].map((t) => h('th', {}, t)));
  const cols = h('colgroup', {}, ['cb', 'dot', 'num', 'name', 'coords', 'radius'].map((c) => h('col', { className: 'wpt-col-' + c })));
  return h('div', { className: 'wpt-table-wrap' },
    h('table', { className: 'wpt-table' }, cols, h('thead', {}, head), h('tbody', { id: 'wpt-tbody' })));
}

function footer() {
  return h('div', { className: 'wpt-footer' },
    h('span', { className: 'wpt-caption' }, 'Сохранить:'),
    button('wpt-save-wpt', '💾 .wpt', { className: 'wpt-btn' }),
    button('wpt-save-gpx', '💾 .gpx', { className: 'wpt-btn' }),
    h('span', { className: 'wpt-caption wpt-caption-gap' }, 'Загрузить:'),
    button('wpt-load-wpt', '📥 .wpt', { className: 'wpt-btn' }),
    button('wpt-load-gpx', '📥 .gpx', { className: 'wpt-btn' }));
}

// The set buttons act on the active set and do nothing without one.
const onActiveSet = (fn) => () => {
  const set = getActiveSet();
  if (set) fn(set.id);
};

const CLICKS = {
  'wpt-set-new': () => promptNewSet(),
  'wpt-set-toggle': onActiveSet(toggleSetVisibility),
  'wpt-set-rename': onActiveSet(renameWaypointSet),
  'wpt-set-delete': onActiveSet(deleteWaypointSet),
  'wpt-bulk-toggle': toggleBulkEditPanel,
  'wpt-delete-selected': deleteSelectedWaypoints,
  'wpt-clear': () => clearAllWaypoints(),
  'bulk-cancel': () => { byId('bulk-edit-panel').hidden = true; },
  'bulk-apply': applyBulkEdit,
  // Waypoint files: the file formats provide these actions.
  'wpt-save-wpt': () => runAction('saveWaypointsWPT'),
  'wpt-save-gpx': () => runAction('saveWaypointsGPX'),
  'wpt-load-wpt': () => runAction('loadWPT'),
  'wpt-load-gpx': () => runAction('loadGPXFile'),
};

export function initWptWindow() {
  const body = byId('modal-wpts-body');
  body.classList.add('wpt-window-body');
  body.replaceChildren(setBar(), rowTools(), bulkPanel(), table(), footer());
  for (const [id, fn] of Object.entries(CLICKS)) {
    byId(id).addEventListener('click', (e) => {
      e.currentTarget.blur();
      fn();
    });
  }
  byId('wpt-set-select').addEventListener('change', onSetSelectChange);
  byId('wpt-search').addEventListener('input', updateWptTable);
  byId('wpt-select-all').addEventListener('change', selectAllWaypoints);
  initWptTable();
}
