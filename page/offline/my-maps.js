// "Мои карты" of the offline-maps window: the packages listed in the layer window, each
// shown as the base layer by a click; the empty-state panel while there are none.
import { h } from '../frame/dom.js';
import { closeModal } from '../frame/modals.js';
import { onPackagesChange, packageKindText, packages, selectPackage } from '../layers/package-layers.js';

function emptyPanel() {
  return h('div', { className: 'offline-empty' },
    h('div', { className: 'offline-big' }, '🗺'), h('div', {}, 'Офлайн карты не загружены'),
    h('div', { className: 'offline-hint' }, 'Скачайте карту через «⬇ Скачать» или загрузите .sqlitedb файл'));
}

function mapEntry(pkg, windowId) {
  const el = h('div', { className: 'offline-map-entry', title: pkg.path || pkg.name },
    h('span', { className: 'offline-map-name' }, `📦 ${pkg.name}`),
    h('span', { className: 'offline-map-kind' }, packageKindText(pkg)));
  el.addEventListener('click', () => {
    closeModal(windowId);
    selectPackage(pkg.key);
  });
  return el;
}

// box: the tab's element; it is filled now and on every change of the package list.
export function initMyMaps(box, windowId) {
  const render = () => box.replaceChildren(...(packages.length ? packages.map((p) => mapEntry(p, windowId)) : [emptyPanel()]));
  onPackagesChange(render);
  render();
}
