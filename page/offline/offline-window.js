// The offline-maps window (modal-offline): the open packages ("Мои карты"), the way to the
// download, and the tab that opens a package file.
import { byId, h } from '../frame/dom.js';
import { closeModal, bindTabs } from '../frame/modals.js';
import { choosePackage } from '../layers/package-layers.js';
import { initMyMaps } from './my-maps.js';

const OFFLINE_ID = 'modal-offline';

const tabButton = (id, text, active) => h('button', { className: `tab-btn${active ? ' active' : ''}`, dataset: { tab: id } }, text);
const tab = (id, active, ...children) => h('div', { className: `tab-content${active ? ' active' : ''}`, id }, ...children);

function formatLine(ext, text) {
  return h('div', { className: 'offline-format' }, h('b', {}, ext), ` — ${text}`);
}

export function initOfflineWindow({ startAreaSelect }) {
  const select = h('button', { id: 'offline-select-area', className: 'btn-primary' }, '⬇ Выделить область');
  select.addEventListener('click', () => {
    closeModal(OFFLINE_ID);
    startAreaSelect();
  });
  const drop = h('div', { id: 'offline-drop-zone', className: 'offline-drop' },
    h('div', { className: 'offline-big' }, '📂'), h('div', {}, 'Нажмите или перетащите файл'),
    h('div', { className: 'offline-hint' }, '.sqlitedb · .mbtiles · .rmap'));
  // The same chooser as "📂 Открыть пакет" of the layer window.
  drop.addEventListener('click', () => choosePackage());
  const myMaps = tab('offline-tab-maps', true);

  const body = byId(`${OFFLINE_ID}-body`);
  body.replaceChildren(
    h('div', { className: 'tab-bar' },
      tabButton('offline-tab-maps', 'Мои карты', true),
      tabButton('offline-tab-download', 'Скачать', false),
      tabButton('offline-tab-load', 'Загрузить файл', false)),
    myMaps,
    tab('offline-tab-download', false, h('div', { className: 'offline-empty' },
      h('div', { className: 'offline-big' }, '⬇'),
      h('div', {}, 'Для скачивания тайлов используйте кнопку ', h('b', {}, '«⬇ Скачать»'), ' на панели инструментов'),
      h('div', { className: 'offline-hint' }, 'Выделите прямоугольную область на карте, затем настройте параметры и скачайте тайлы в формате SQLiteDB (OsmAnd)'),
      select)),
    tab('offline-tab-load', false, drop,
      h('div', { className: 'offline-formats' }, h('div', { className: 'offline-formats-title' }, 'Поддерживаемые форматы:'),
        formatLine('.sqlitedb', 'RMaps / Locus Maps'), formatLine('.mbtiles', 'стандарт MBTiles'),
        formatLine('.rmap', 'OziExplorer растровые карты'),
        h('div', { className: 'offline-hint' }, 'Загруженная карта появится в списке «Мои карты» и в переключателе слоёв'))),
  );
  bindTabs(body);
  initMyMaps(myMaps, OFFLINE_ID);
}
