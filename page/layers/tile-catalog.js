// The remote tile catalog: fetched from the maker's web site (`makerSite` +
// "/api/tiles-catalog.json") once at start-up (`loadTileCatalog`) and again on request
// (`refreshTileCatalog`, 🔄 in the layer window). Without a configured site nothing is
// requested. A reply that is not 2xx, not JSON, or not of the catalog's form counts as
// failed and changes nothing. Fetches do not wait for one another: the last answer to
// arrive wins.
import { store } from '../store.js';
import { config } from '../host/config.js';
import { showToast } from '../frame/toast.js';
import { setAction } from '../frame/actions.js';
import { buildLayerUI, onLayerUIBuild } from './layer-window.js';
import { isWebTemplate } from './base-layer.js';
import { isCatalogDocument, normalizeCatalog } from './catalog-normalize.js';
import {
  OVERLAY_LIST_ID, buildOverlayList, createBuiltInOverlays, discardOverlayLayers, toggleOverlay,
} from './overlays.js';

export const CATALOG_PATH = '/api/tiles-catalog.json';

// The catalog's address, or "" when no site is configured (or it is not a web address).
export function catalogUrl(cfg = config()) {
  const site = typeof cfg.makerSite === 'string' ? cfg.makerSite.trim().replace(/\/+$/, '') : '';
  return isWebTemplate(site) ? site + CATALOG_PATH : '';
}

async function fetchCatalog(bypassCache) {
  const url = catalogUrl();
  if (!url) throw new Error('сайт каталога не настроен');
  const res = await fetch(url, { cache: bypassCache ? 'no-store' : 'default' });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  const doc = await res.json();
  if (!isCatalogDocument(doc)) throw new Error('ответ не похож на каталог карт');
  return normalizeCatalog(doc, config().makerTileServer);
}

const count = (list) => (Array.isArray(list) ? list.length : 0);

// Labels of the entries whose tile address is not http(s): they are never requested.
function refusedTemplates(catalog) {
  return [...(catalog.base || []), ...(catalog.overlays || [])]
    .filter((e) => e.url && !isWebTemplate(e.url)).map((e) => e.label);
}
const refusedText = (labels) => `адрес не http(s), карты не загружаются: ${labels.join(', ')}`;

function install(catalog) {
  store.tileCatalog = catalog;
  console.info(`Каталог карт: ${count(catalog.base)} базовых, ${count(catalog.overlays)} оверлеев`);
  return refusedTemplates(catalog);
}

export async function loadTileCatalog() {
  if (!catalogUrl()) return false;
  let refused;
  try {
    refused = install(await fetchCatalog(false));
  } catch (e) {
    console.warn('Каталог карт не загружен:', e && e.message ? e.message : e);
    return false;
  }
  buildLayerUI();
  if (refused.length) showToast(`⚠ Каталог: ${refusedText(refused)}`, 'error');
  return true;
}

export async function refreshTileCatalog() {
  showToast('Обновление каталога...');
  let catalog;
  try {
    catalog = await fetchCatalog(true);
  } catch (e) {
    console.warn('Каталог карт не обновлён:', e && e.message ? e.message : e);
    showToast('Ошибка обновления каталога', 'error');
    return false;
  }
  const refused = install(catalog);
  // Every overlay layer goes; the rebuild makes new ones from the catalog (built-in
  // layers only for labels the catalog does not list), and what was ticked is shown again.
  discardOverlayLayers();
  buildLayerUI();
  createBuiltInOverlays();
  for (const box of document.querySelectorAll(`#${OVERLAY_LIST_ID} .overlay-cb`)) {
    if (box.checked) toggleOverlay(box.closest('.overlay-row').dataset.overlay, box);
  }
  const done = `✅ Каталог обновлён: ${count(catalog.base)} карт, ${count(catalog.overlays)} оверлеев`;
  showToast(refused.length ? `${done}; ⚠ ${refusedText(refused)}` : done);
  return true;
}

export function initTileCatalog() {
  onLayerUIBuild((catalog) => buildOverlayList(catalog));
  setAction('refreshTileCatalog', () => refreshTileCatalog());
  loadTileCatalog();
}
