// "Мои карты": tile layers of the user's own, defined by a URL template in the form
// `custom-layer-form` or imported from a map description (locus-import.js), kept in local
// storage under "qvl-custom-layers" (a JSON array of records, in list order), and
// selectable as the base layer under the name "custom:" + the layer's name.
//
// Record: { name, url, maxZoom, tms, subdomains, id } — id is the creation time in ms.
import { store } from '../store.js';
import { byId, h } from '../frame/dom.js';
import { showToast } from '../frame/toast.js';
import { closeModal } from '../frame/modals.js';
import { setAction } from '../frame/actions.js';
import { isWebTemplate, templateLayer } from './base-layer.js';
import { CUSTOM_PREFIX, ENTRY_CLASS, markCurrentLayerEntry, putBaseLayer, showLayerLabels } from './set-layer.js';


export const CUSTOM_LAYERS_KEY = 'qvl-custom-layers';
const DEFAULT_MAX_ZOOM = 18;

export let customLayers = [];

const isRecord = (r) => !!r && typeof r === 'object' && typeof r.name === 'string' && typeof r.url === 'string';

// Reads the stored list; a missing or unreadable value gives an empty list.
function loadCustomLayers() {
  try {
    const list = JSON.parse(localStorage.getItem(CUSTOM_LAYERS_KEY));
    customLayers = Array.isArray(list) ? list.filter(isRecord) : [];
  } catch {
    customLayers = [];
  }
  return customLayers;
}

function saveCustomLayers() {
  try {
    localStorage.setItem(CUSTOM_LAYERS_KEY, JSON.stringify(customLayers));
    return true;
  } catch (e) {
    console.error('Мои карты не сохранены:', e);
    showToast('⚠ Мои карты не сохранены: хранилище браузера недоступно', 'error');
    return false;
  }
}

// The parts of a template check shared by the form and the import: a reason, or "".
export function templateProblem(url) {
  if (!['{z}', '{x}', '{y}'].every((p) => url.includes(p))) return 'placeholders';
  if (!isWebTemplate(url)) return 'scheme';
  return '';
}

// Says why a template is refused (placeholdersText when a placeholder is missing); false
// when it is fine.
export function refuseTemplate(url, placeholdersText) {
  const problem = url ? templateProblem(url) : 'placeholders';
  if (!problem) return false;
  showToast(problem === 'placeholders' ? placeholdersText : '⚠ Адрес карты должен начинаться с http:// или https://');
  return true;
}

// The zoom in a text: its integer, DEFAULT_MAX_ZOOM when it is not a number or 0; 1..22.
export function maxZoomOf(text) {
  const z = parseInt(String(text ?? '').trim(), 10);
  return Number.isFinite(z) && z !== 0 ? Math.min(22, Math.max(1, z)) : DEFAULT_MAX_ZOOM;
}

// A fresh id: the creation time, one more than the last when two come in the same ms.
function newId() {
  const last = customLayers.reduce((m, r) => Math.max(m, Number(r.id) || 0), 0);
  return Math.max(Date.now(), last + 1);
}

// Appends a record, stores and lists it; the caller has checked it.
export function appendCustomLayer({ name, url, maxZoom, tms, subdomains }) {
  const record = { name, url, maxZoom, tms, subdomains, id: newId() };
  customLayers.push(record);
  saveCustomLayers();
  renderCustomLayers();
  return record;
}

// ---------------------------------------------------------------- form

const field = (id) => byId(id);

function showAddCustomLayer() {
  const form = field('custom-layer-form');
  if (form) form.hidden = false;
  field('cl-name')?.focus();
}

export function hideAddCustomLayer() {
  const form = field('custom-layer-form');
  if (form) form.hidden = true;
}

function addCustomLayer() {
  const name = field('cl-name').value.trim();
  const url = field('cl-url').value.trim();
  const maxZoom = maxZoomOf(field('cl-maxzoom').value);
  const tms = field('cl-tms').value === '1';
  const subdomains = field('cl-subdomains').value.trim() || 'abc';
  if (!name || !url) {
    showToast('⚠ Укажите название и URL');
    return false;
  }
  if (refuseTemplate(url, '⚠ URL должен содержать {x}, {y}, {z}')) return false;
  appendCustomLayer({ name, url, maxZoom, tms, subdomains });
  hideAddCustomLayer();
  field('cl-name').value = '';
  field('cl-url').value = '';
  showToast(`✓ Карта добавлена: ${name}`);
  return true;
}

function deleteCustomLayer(id) {
  const at = customLayers.findIndex((r) => r.id === id);
  if (at < 0) return;
  customLayers.splice(at, 1);
  saveCustomLayers();
  renderCustomLayers();
  showToast('Карта удалена');
}

// ---------------------------------------------------------------- list

function customEntry(record) {
  const remove = h('button', { className: 'layer-hide custom-layer-delete', title: 'Удалить', type: 'button' }, '✕');
  const el = h('div', { className: `${ENTRY_CLASS} custom-layer-entry`, title: record.url },
    h('span', { className: 'layer-emoji' }, '🗺'),
    h('span', { className: 'layer-text' }, record.name),
    h('span', { className: 'custom-layer-kind' }, `${record.tms ? 'TMS' : 'XYZ'} z${record.maxZoom}`),
    remove);
  el.dataset.layerName = CUSTOM_PREFIX + record.name;
  el.dataset.customId = String(record.id);
  if (el.dataset.layerName === store.currentBaseLayerName) el.classList.add('active');
  el.addEventListener('click', () => setCustomLayer(record.id, el));
  remove.addEventListener('click', (e) => {
    e.stopPropagation();
    deleteCustomLayer(record.id);
  });
  return el;
}

function renderCustomLayers() {
  const list = byId('custom-layers-list');
  if (!list) return;
  if (!customLayers.length) {
    list.replaceChildren(h('div', { className: 'layer-list-hint' }, 'Нет добавленных карт. Нажмите «+ Добавить»'));
    return;
  }
  list.replaceChildren(...customLayers.map(customEntry));
}

// ---------------------------------------------------------------- selecting

function customTileLayer(record, L = globalThis.L) {
  return templateLayer({ label: record.name, url: record.url, tms: !!record.tms, subdomains: record.subdomains || 'abc' }, L,
    { maxZoom: Number(record.maxZoom) || DEFAULT_MAX_ZOOM });
}

function setCustomLayer(id, entry = null) {
  const record = customLayers.find((r) => r.id === id);
  const map = store.map;
  if (!record || !map) return false;
  // Custom layers are Web Mercator: leaving a Yandex layer switches the overlays off and
  // the projection back (putBaseLayer).
  putBaseLayer(map, customTileLayer(record), CUSTOM_PREFIX + record.name);
  showLayerLabels(record.name, '🗺');
  markCurrentLayerEntry(CUSTOM_PREFIX + record.name, entry);
  closeModal('modal-layers');
  showToast(`Карта: ${record.name}`);
  return true;
}

// The saved base layer "custom:<name>" at start-up: the first custom layer of that name.
function setCustomLayerByName(name) {
  const record = customLayers.find((r) => r.name === name);
  return record ? setCustomLayer(record.id) : false;
}

// ---------------------------------------------------------------- section

function formRow(id, text, control) {
  return h('div', { className: 'form-row' }, h('label', { for: id }, text), h('div', { className: 'form-control' }, control));
}

function button(id, text, className, onClick) {
  const b = h('button', { id, type: 'button', className }, text);
  b.addEventListener('click', onClick);
  return b;
}

function customForm(onImport) {
  const tms = h('select', { id: 'cl-tms' }, h('option', { value: '0' }, 'Нет (XYZ)'), h('option', { value: '1' }, 'Да (TMS)'));
  const form = h('div', { id: 'custom-layer-form', className: 'custom-layer-form' },
    formRow('cl-name', 'Название', h('input', { id: 'cl-name', type: 'text', placeholder: 'Моя карта' })),
    formRow('cl-url', 'URL шаблон тайлов', h('input', { id: 'cl-url', type: 'text', placeholder: 'https://server/{z}/{x}/{y}.png' })),
    formRow('cl-maxzoom', 'Max zoom', h('input', { id: 'cl-maxzoom', type: 'number', min: '1', max: '22', value: '18' })),
    formRow('cl-tms', 'TMS (Y инверсия)', tms),
    formRow('cl-subdomains', 'Поддомены', h('input', { id: 'cl-subdomains', type: 'text', placeholder: 'abc (необязательно)' })),
    h('div', { className: 'custom-layer-hint' }, 'Шаблон: ', h('code', {}, '{x}'), ', ', h('code', {}, '{y}'), ', ',
      h('code', {}, '{z}'), ' — координаты тайла, ', h('code', {}, '{s}'), ' — поддомен'),
    h('div', { className: 'custom-layer-buttons' },
      button('cl-import', '📂 Импорт .xml', 'btn-secondary', onImport),
      button('cl-cancel', 'Отмена', 'btn-secondary', hideAddCustomLayer),
      button('cl-add', 'Добавить', 'btn-primary', addCustomLayer)));
  form.hidden = true;
  return form;
}

// Builds the section inside #layers-custom-section, reads the stored list and shows it.
// onImport: what "📂 Импорт .xml" does.
export function initCustomLayers(onImport = () => {}) {
  const section = byId('layers-custom-section');
  if (!section) return;
  section.replaceChildren(
    h('div', { className: 'layers-section-title custom-layers-title' }, 'Мои карты',
      button('cl-show-add', '+ Добавить', 'custom-layers-add', showAddCustomLayer)),
    customForm(onImport),
    h('div', { id: 'custom-layers-list' }));
  loadCustomLayers();
  renderCustomLayers();
  setAction('selectCustomLayerByName', setCustomLayerByName);
}
