// The layer window `modal-layers`: title-bar buttons, the base-layer list and the list
// of hidden layers. From top to bottom the body holds
//   #layers-custom-section    "Мои карты": the user's own layers (filled by that feature)
//   #catalog-base-layers      the base layers: the fixed built-in list until a remote
//                             catalog with base entries is loaded, then its entries
//   #layers-overlay-section   "Оверлейные слои" with the list #catalog-overlay-layers
//                             (filled by the overlays feature)
//
// Every entry shows its text as text, never as markup, and refers to its layer by name
// through the element itself.
import { store } from '../store.js';
import { config } from '../host/config.js';
import { byId, h } from '../frame/dom.js';
import { showToast } from '../frame/toast.js';
import { qvlConfirm } from '../frame/dialogs.js';
import { runAction, setDefaultAction } from '../frame/actions.js';
import { getLayerEmoji, layerGroups } from './catalog.js';
import { catalogBaseEntries } from './base-layer.js';
import { offeredBaseLayers } from './offered-layers.js';
import { CURRENT_CLASS, ENTRY_CLASS, setLayer } from './set-layer.js';

export { getLayerEmoji };

export const HIDDEN_LAYERS_KEY = 'qvl-hidden-layers';
const WINDOW_ID = 'modal-layers';

// ---------------------------------------------------------------- hidden list

// The stored list of hidden keys; a missing or unreadable value is an empty list.
// Keys are the remote catalog's keys, and for the built-in list the layer names.
export function getHiddenLayers() {
  try {
    const list = JSON.parse(localStorage.getItem(HIDDEN_LAYERS_KEY));
    return Array.isArray(list) ? list.filter((k) => typeof k === 'string') : [];
  } catch {
    return [];
  }
}

// Stores the list; false when the storage refused it.
export function saveHiddenLayers(list) {
  try {
    localStorage.setItem(HIDDEN_LAYERS_KEY, JSON.stringify(list));
    return true;
  } catch (e) {
    console.error('Список скрытых карт не сохранён:', e);
    return false;
  }
}

export function toggleLayerHidden(key) {
  const list = getHiddenLayers();
  const at = list.indexOf(key);
  const showing = at >= 0;
  if (showing) list.splice(at, 1);
  else list.push(key);
  const stored = saveHiddenLayers(list);
  buildLayerUI(list);
  if (!stored) showToast('⚠ Список скрытых карт не сохранён');
  else showToast(showing ? 'Карта показана' : 'Карта скрыта');
}

// What a hidden key is called in the manager: the label of the catalog's base or
// overlay entry with that key, else the key itself.
function hiddenKeyLabel(key) {
  const catalog = store.tileCatalog;
  const entries = [...catalogBaseEntries(catalog), ...(catalog && Array.isArray(catalog.overlays) ? catalog.overlays : [])];
  const entry = entries.find((e) => e && e.key === key);
  return entry && entry.label ? entry.label : key;
}

export async function showHiddenLayersManager() {
  const list = getHiddenLayers();
  if (!list.length) {
    showToast('Нет скрытых карт');
    return;
  }
  const names = list.map(hiddenKeyLabel);
  const ok = await qvlConfirm(`Скрытые карты:\n\n${names.join('\n')}\n\nПоказать все?`);
  if (!ok) return;
  const stored = saveHiddenLayers([]);
  buildLayerUI([]);
  showToast(stored ? 'Все карты показаны' : '⚠ Список скрытых карт не сохранён');
}

// ---------------------------------------------------------------- base-layer list

// One entry: emoji, text and "✕" (hides it without selecting it).
function layerEntry({ name, text, emoji, key }) {
  const hide = h('button', { className: 'layer-hide', title: 'Скрыть', type: 'button' }, '✕');
  const el = h('div', { className: ENTRY_CLASS, title: name },
    h('span', { className: 'layer-emoji' }, emoji),
    h('span', { className: 'layer-text' }, text),
    hide);
  el.dataset.layerName = name;
  if (name === store.currentBaseLayerName) el.classList.add(CURRENT_CLASS);
  el.addEventListener('click', () => setLayer(name, el));
  hide.addEventListener('click', (e) => {
    e.stopPropagation();
    toggleLayerHidden(key);
  });
  return el;
}

// The built-in list with its group headings; a heading whose entries are all hidden
// goes too.
function fixedListNodes(hidden) {
  const nodes = [];
  for (const group of layerGroups(config())) {
    const shown = group.entries.filter((e) => !hidden.has(e.name));
    if (!shown.length) continue;
    if (group.heading) nodes.push(h('div', { className: 'layer-group-heading' }, group.heading));
    for (const e of shown) nodes.push(layerEntry({ name: e.name, text: e.label, emoji: e.emoji, key: e.name }));
  }
  return nodes;
}

// The remote catalog's base entries in catalog order, emoji by the naming rule.
function catalogListNodes(layers, hidden) {
  return layers
    .filter((l) => !hidden.has(l.key))
    .map((l) => layerEntry({ name: l.name, text: l.name, emoji: getLayerEmoji(l.name), key: l.key }));
}

export function renderBaseLayerList(hiddenList = getHiddenLayers()) {
  const box = byId('catalog-base-layers');
  if (!box) return;
  const hidden = new Set(hiddenList);
  const offered = offeredBaseLayers(store.tileCatalog);
  const nodes = offered.fromCatalog ? catalogListNodes(offered.layers, hidden) : fixedListNodes(hidden);
  if (!nodes.length) nodes.push(h('div', { className: 'layer-list-hint' }, 'Все карты скрыты — 👁 показывает их'));
  box.replaceChildren(...nodes);
}

// ---------------------------------------------------------------- rebuilding

// Later parts of the window built from the remote catalog (the overlay list, the
// offline download window's layer names) register here; they run on every rebuild
// while a catalog is loaded, after the base-layer list.
const catalogBuildSteps = [];
export function onLayerUIBuild(fn) {
  catalogBuildSteps.push(fn);
}

// Rebuilds the window's lists: after the remote catalog loads or is refreshed and after
// every change of the hidden list.
export function buildLayerUI(hiddenList = getHiddenLayers()) {
  renderBaseLayerList(hiddenList);
  if (!store.tileCatalog) return;
  for (const fn of catalogBuildSteps) {
    try {
      fn(store.tileCatalog);
    } catch (e) {
      console.error('Layer window rebuild step failed:', e);
    }
  }
}

// ---------------------------------------------------------------- window

function headerButton(id, text, title, onClick) {
  const b = h('button', { id, className: 'modal-header-btn', title, type: 'button' }, text);
  b.addEventListener('click', () => {
    b.blur();
    onClick();
  });
  return b;
}

function addHeaderButtons() {
  const header = byId(WINDOW_ID)?.querySelector('.modal-header');
  if (!header || byId('layers-show-hidden')) return;
  const close = header.querySelector('.modal-close');
  const tools = h('span', { className: 'modal-header-tools' },
    headerButton('layers-show-hidden', '👁', 'Показать скрытые карты', () => showHiddenLayersManager()),
    headerButton('layers-refresh-catalog', '🔄', 'Обновить каталог с сервера', () => runAction('refreshTileCatalog')));
  header.insertBefore(tools, close);
}

export function initLayerWindow() {
  const body = byId(`${WINDOW_ID}-body`);
  if (!body) return;
  addHeaderButtons();
  body.replaceChildren(
    h('div', { id: 'layers-custom-section', className: 'layers-section' }),
    h('div', { id: 'catalog-base-layers', className: 'layers-base-list' }),
    h('div', { id: 'layers-overlay-section', className: 'layers-section' },
      h('div', { id: 'catalog-overlay-layers' })));
  renderBaseLayerList();
  // Until the remote catalog arrives with its own refresh, a refresh cannot succeed.
  setDefaultAction('refreshTileCatalog', () => showToast('Ошибка обновления каталога'));
}
