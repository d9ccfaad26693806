// Offline tile packages (.sqlitedb, .mbtiles) as base layers in "Мои карты": opened with
// "📂 Открыть пакет" or by dropping the file on the map, listed under the user's own layers and
// selectable under the name "package:" + the package's key.
//
// In the host the package stays on disk: the host's `tiles` service opens it and serves its
// tiles at kestrune://app/__tiles/<id>/{z}/{x}/{y}; the paths are remembered under
// PACKAGES_KEY and opened again at start-up, and one that has gone is listed as missing, not
// dropped; clicking a missing or failed entry opens its file again. In a browser the file is
// read into memory by sql.js, up to BROWSER_PACKAGE_LIMIT, and is not remembered.
//
// Package: { key, name, path, state: 'opening'|'open'|'missing'|'failed', info, reader, ready }
//   info  { id?, format, minZoom, maxZoom, bounds: [[s, w], [n, e]], tiles }
import { store } from '../store.js';
import { byId, h } from '../frame/dom.js';
import { showToast } from '../frame/toast.js';
import { closeModal } from '../frame/modals.js';
import { setAction } from '../frame/actions.js';
import { loadSqlJs } from '../frame/libs.js';
import { exists, hostServices, isHostRuntime, openDialog } from '../host/runtime.js';
import { MAX_ZOOM } from './base-layer.js';
import { ENTRY_CLASS, PACKAGE_PREFIX, markCurrentLayerEntry, putBaseLayer, showLayerLabels, showStartBaseLayer } from './set-layer.js';
import { openSqlJsPackage, packageBaseName, PACKAGE_EXTENSIONS } from './package-read.js';
import { coverageShown, hideCoverage, onCoverageChange, toggleCoverage } from './package-coverage.js';

const PACKAGES_KEY = 'kestrune-tile-packages';
// sql.js holds the whole file in memory twice over while it opens it (the file's bytes and the
// database's copy): 200 MB is what a browser tab holds safely.
const BROWSER_PACKAGE_LIMIT = 200 * 1024 * 1024;
const FORMAT_LABELS = Object.freeze({ locus: 'RMaps', osmand: 'OsmAnd', mbtiles: 'MBTiles' });

export const packages = [];
let browserKeys = 0;

// ---------------------------------------------------------------- remembering

function rememberPackages() {
  const list = packages.filter((p) => p.path).map((p) => ({ path: p.path, name: p.name }));
  try {
    localStorage.setItem(PACKAGES_KEY, JSON.stringify(list));
  } catch (e) {
    console.error('Список пакетов не сохранён:', e);
    showToast('⚠ Список пакетов не сохранён: хранилище браузера недоступно', 'error');
  }
}

function rememberedPackages() {
  try {
    const list = JSON.parse(localStorage.getItem(PACKAGES_KEY));
    return Array.isArray(list) ? list.filter((r) => r && typeof r.path === 'string' && r.path) : [];
  } catch {
    return [];
  }
}

// ---------------------------------------------------------------- tile layers

function hostPackageLayer(info, L) {
  return L.tileLayer(`kestrune://app/__tiles/${encodeURIComponent(info.id)}/{z}/{x}/{y}`, {
    maxNativeZoom: info.maxZoom, maxZoom: MAX_ZOOM, bounds: L.latLngBounds(info.bounds),
  });
}

// Tiles read from sql.js: each becomes an object URL for as long as its image loads.
function browserPackageLayer(pkg, L) {
  const layer = L.tileLayer('', { maxNativeZoom: pkg.info.maxZoom, maxZoom: MAX_ZOOM, bounds: L.latLngBounds(pkg.info.bounds) });
  layer.getTileUrl = (coords) => {
    const tile = pkg.reader.readTile(coords.z, coords.x, coords.y);
    return tile ? URL.createObjectURL(new Blob([tile.bytes], { type: tile.mime })) : '';
  };
  const release = (e) => { if (e.tile && e.tile.src.startsWith('blob:')) URL.revokeObjectURL(e.tile.src); };
  layer.on('tileload tileerror', release);
  return layer;
}

function packageTileLayer(pkg, L = globalThis.L) {
  return pkg.reader ? browserPackageLayer(pkg, L) : hostPackageLayer(pkg.info, L);
}

// ---------------------------------------------------------------- selecting

const findPackage = (key) => packages.find((p) => p.key === key);

// Moves the view to the package when it shows none of it, or shows it at a zoom below the
// package's lowest (where it has no tiles to draw).
function showPackageArea(map, info) {
  const bounds = globalThis.L.latLngBounds(info.bounds);
  if (map.getBounds().intersects(bounds) && map.getZoom() >= info.minZoom) return;
  map.fitBounds(bounds, { animate: false });
  if (map.getZoom() < info.minZoom) map.setView(bounds.getCenter(), info.minZoom, { animate: false });
}

/** Makes the package the base layer; shows its area when the view shows none of it (fit). */
export function selectPackage(key, { entry = null, fit = true } = {}) {
  const pkg = findPackage(key);
  const map = store.map;
  if (!pkg || !map) return false;
  if (pkg.state === 'opening') {
    pkg.ready.then(() => selectPackage(key, { fit }));
    return true;
  }
  if (pkg.state !== 'open') {
    if (pkg.path) {
      openListedAgain(pkg, fit);
      return true;
    }
    showFailure(pkg);
    return false;
  }
  // Packages are Web Mercator tiles: leaving a Yandex layer switches the projection back.
  putBaseLayer(map, packageTileLayer(pkg), PACKAGE_PREFIX + key);
  showLayerLabels(pkg.name, '📦');
  markCurrentLayerEntry(PACKAGE_PREFIX + key, entry);
  closeModal('modal-layers');
  if (fit) showPackageArea(map, pkg.info);
  showToast(`Карта: ${pkg.name}`);
  return true;
}

// ---------------------------------------------------------------- opening

const showFailure = (pkg) => showToast(pkg.state === 'missing' ? `⚠ Файл пакета не найден: ${pkg.path}` : `❌ ${pkg.reason}`, 'error');

// Opens a listed package's file in the host; the entry takes the result (open, missing or
// failed with the host's reason).
async function loadListed(pkg) {
  try {
    const info = await hostServices().tiles.load(pkg.path);
    Object.assign(pkg, { state: 'open', info, name: info.name });
  } catch (e) {
    const there = await exists(pkg.path).catch(() => true);
    Object.assign(pkg, { state: there ? 'failed' : 'missing', reason: messageOf(e) });
  }
}

// A missing or failed entry clicked: its file may be back (a stick plugged in again, a
// repaired file), so it is opened again and shown, or the failure said again.
function openListedAgain(pkg, fit) {
  pkg.state = 'opening';
  renderPackageLayers();
  pkg.ready = loadListed(pkg).finally(renderPackageLayers);
  pkg.ready.then(() => {
    if (pkg.state === 'open') selectPackage(pkg.key, { fit });
    else showFailure(pkg);
  });
}

function upsert(fields) {
  let pkg = findPackage(fields.key);
  if (!pkg) {
    pkg = { path: null, info: null, reader: null, reason: '', ready: Promise.resolve() };
    packages.push(pkg);
  }
  return Object.assign(pkg, fields);
}

const messageOf = (e) => (e && e.message) || String(e);

/** Opens a package at a path in the host, lists and remembers it and shows it. */
export async function openPackagePath(path) {
  let info;
  try {
    info = await hostServices().tiles.load(path);
  } catch (e) {
    showToast(`❌ ${messageOf(e)}`, 'error');
    return false;
  }
  upsert({ key: path, path, name: info.name, state: 'open', info });
  rememberPackages();
  renderPackageLayers();
  return selectPackage(path);
}

/** Opens a package file in the browser (sql.js, in memory) and shows it. */
export async function openPackageFile(file) {
  if (file.size > BROWSER_PACKAGE_LIMIT) {
    showToast(`❌ Пакет больше 200 МБ: ${file.name}. В браузере пакет открывается в памяти, до 200 МБ; `
      + 'большие пакеты открывает приложение Kestrune Desktop', 'error');
    return false;
  }
  let db = null;
  let reader;
  try {
    const SQL = await loadSqlJs();
    const bytes = new Uint8Array(await file.arrayBuffer());
    db = new SQL.Database(bytes);
    reader = openSqlJsPackage(db, file.name, bytes.subarray(0, 16));
  } catch (e) {
    if (db) db.close();
    showToast(`❌ ${messageOf(e)}`, 'error');
    return false;
  }
  const { name, format, minZoom, maxZoom, bounds, tiles } = reader;
  const key = `file:${++browserKeys}:${file.name}`;
  upsert({ key, name, state: 'open', reader, info: { format, minZoom, maxZoom, bounds, tiles } });
  renderPackageLayers();
  return selectPackage(key);
}

// The packages remembered from an earlier run, opened again; one whose file has gone stays
// listed as missing.
function reopenRemembered() {
  for (const record of rememberedPackages()) {
    const pkg = upsert({ key: record.path, path: record.path, name: record.name || packageBaseName(record.path), state: 'opening' });
    pkg.ready = loadListed(pkg).finally(renderPackageLayers);
  }
}

function forgetPackage(key) {
  const at = packages.findIndex((p) => p.key === key);
  if (at < 0) return;
  const [pkg] = packages.splice(at, 1);
  hideCoverage(key);
  // The map must not go on asking for tiles of a package the host has let go.
  if (store.currentBaseLayerName === PACKAGE_PREFIX + key) showStartBaseLayer(store.map);
  if (pkg.info && pkg.info.id) hostServices().tiles.close(pkg.info.id).catch(() => {});
  rememberPackages();
  renderPackageLayers();
  showToast(`Пакет убран из списка: ${pkg.name}`);
}

function chooseBrowserFile() {
  const input = h('input', { type: 'file', accept: PACKAGE_EXTENSIONS.map((e) => `.${e}`).join(',') });
  input.addEventListener('change', () => { if (input.files && input.files[0]) openPackageFile(input.files[0]); });
  input.click();
}

export async function choosePackage() {
  if (!isHostRuntime()) {
    chooseBrowserFile();
    return;
  }
  let path;
  try {
    path = await openDialog({ title: 'Открыть пакет тайлов', filters: [{ name: 'Пакеты тайлов', extensions: [...PACKAGE_EXTENSIONS] }] });
  } catch (e) {
    showToast(`❌ ${messageOf(e)}`, 'error');
    return;
  }
  if (path) await openPackagePath(path);
}

// ---------------------------------------------------------------- list

export function packageKindText(pkg) {
  if (pkg.state === 'missing') return 'нет файла';
  if (pkg.state === 'failed') return 'ошибка';
  if (pkg.state === 'opening') return '…';
  const { format, minZoom, maxZoom } = pkg.info;
  return `${FORMAT_LABELS[format] || format} z${minZoom === maxZoom ? minZoom : `${minZoom}–${maxZoom}`}`;
}

// "Покрытие": the package's tiles outlined on the map, whatever the base layer; open packages only.
function coverageToggle(pkg) {
  if (pkg.state !== 'open') return null;
  const on = coverageShown(pkg.key);
  const button = h('button', {
    className: `layer-hide package-coverage-toggle${on ? ' on' : ''}`, type: 'button',
    title: on ? 'Скрыть покрытие пакета на карте' : 'Покрытие: показать на карте плитки пакета',
  }, '▦');
  button.setAttribute('aria-pressed', String(on));
  button.addEventListener('click', (e) => {
    e.stopPropagation();
    toggleCoverage(pkg);
  });
  return button;
}

function packageEntry(pkg) {
  const remove = h('button', { className: 'layer-hide custom-layer-delete', title: 'Убрать из списка', type: 'button' }, '✕');
  const el = h('div', { className: `${ENTRY_CLASS} custom-layer-entry package-layer-entry package-${pkg.state}`, title: pkg.path || pkg.name },
    h('span', { className: 'layer-emoji' }, '📦'),
    h('span', { className: 'layer-text' }, pkg.name),
    h('span', { className: 'custom-layer-kind' }, packageKindText(pkg)),
    ...[coverageToggle(pkg)].filter(Boolean),
    remove);
  el.dataset.layerName = PACKAGE_PREFIX + pkg.key;
  if (el.dataset.layerName === store.currentBaseLayerName) el.classList.add('active');
  el.addEventListener('click', () => selectPackage(pkg.key, { entry: el }));
  remove.addEventListener('click', (e) => {
    e.stopPropagation();
    forgetPackage(pkg.key);
  });
  return el;
}

// Other lists of the packages (the offline-maps window) follow every change through here.
const changeListeners = [];
export function onPackagesChange(fn) {
  changeListeners.push(fn);
}

function renderPackageLayers() {
  const list = byId('package-layers-list');
  if (list) list.replaceChildren(...packages.map(packageEntry));
  for (const fn of changeListeners) fn(packages);
}

// Adds "📂 Открыть пакет" and the package list to "Мои карты" (built by custom-layers.js).
export function initPackageLayers() {
  const title = document.querySelector('#layers-custom-section .custom-layers-title');
  const customList = byId('custom-layers-list');
  if (!title || !customList) return;
  const open = h('button', { id: 'cl-open-package', type: 'button', className: 'custom-layers-add' }, '📂 Открыть пакет');
  open.addEventListener('click', () => choosePackage());
  const add = byId('cl-show-add');
  title.append(h('span', { className: 'custom-layers-buttons' }, open, add));
  customList.after(h('div', { id: 'package-layers-list' }));
  setAction('selectPackageLayerByName', (key) => selectPackage(key, { fit: false }));
  onCoverageChange(renderPackageLayers);
  if (isHostRuntime() && hostServices() && hostServices().tiles) reopenRemembered();
  renderPackageLayers();
}
