// Overlays: semi-transparent tile layers in their own map level (the pane `overlayTiles`,
// above the base tiles, below lines and markers), each switched on by its tick box in the
// layer window and drawn at the opacity of its slider. Overlays switched on later lie
// above those switched on earlier. They exist only over EPSG:3857.
//
// `overlayLayers` holds the layer object of each overlay by label: the nine built-in ones
// at first, then also those built from the remote catalog's overlay entries. The list
// `catalog-overlay-layers` shows the built-in overlays until a catalog with overlays has
// been built into it, then the catalog's overlays in catalog order.
import { store } from '../store.js';
import { config } from '../host/config.js';
import { byId, h } from '../frame/dom.js';
import { showToast } from '../frame/toast.js';
import { OVERLAY_SOURCES } from './overlay-sources.js';
import { drawnLayer, templateLayer } from './base-layer.js';
import { tileLayerDefinitions } from './tile-layer-options.js';
import { CRS_ELLIPSOIDAL, OVERLAY_LIST_ID, OVERLAY_PANE } from './projection.js';

export { OVERLAY_LIST_ID };
const DEFAULT_PERCENT = 70;

export const overlayLayers = new Map();
// Labels whose layer requests nothing (no tile host): said once when switched on.
const withoutHost = new Set();

function builtInOverlayLayer(source, L = globalThis.L) {
  const [def] = tileLayerDefinitions(source, config());
  if (def.missing) withoutHost.add(source.label);
  return drawnLayer(source, def, L, { pane: OVERLAY_PANE, opacity: source.opacity });
}

function catalogOverlayLayer(entry, percent, L = globalThis.L) {
  if (!entry.url) withoutHost.add(entry.label);
  return templateLayer(entry, L, { pane: OVERLAY_PANE, maxZoom: entry.maxZoom, opacity: percent / 100 });
}

// Fills `overlayLayers` with the built-in overlays (again, after a refresh emptied it).
export function createBuiltInOverlays() {
  for (const source of OVERLAY_SOURCES) {
    if (!overlayLayers.has(source.label)) overlayLayers.set(source.label, builtInOverlayLayer(source));
  }
}

// Takes every overlay off the map and forgets every layer object (a catalog refresh).
export function discardOverlayLayers(map = store.map) {
  for (const layer of overlayLayers.values()) if (map && map.hasLayer(layer)) map.removeLayer(layer);
  overlayLayers.clear();
  withoutHost.clear();
}

const percentOf = (slider) => Math.max(0, Math.min(100, Math.round(Number(slider.value)) || 0));

// ---------------------------------------------------------------- switching

export function toggleOverlay(label, box) {
  const map = store.map;
  const layer = overlayLayers.get(label);
  if (!map || !layer) return;
  if (!box.checked) {
    map.removeLayer(layer);
    return;
  }
  if (store.currentCRS === CRS_ELLIPSOIDAL) {
    showToast('⚠ Оверлеи работают только с OSM/Google/Bing картами');
    box.checked = false;
    return;
  }
  const slider = box.closest('.overlay-row')?.querySelector('.overlay-opacity');
  if (slider) layer.setOpacity(percentOf(slider) / 100);
  layer.addTo(map);
  if (withoutHost.has(label)) showToast(`⚠ Оверлей: ${label} — сервер тайлов не настроен`);
}

export function setOverlayOpacity(label, slider) {
  const layer = overlayLayers.get(label);
  const percent = percentOf(slider);
  if (layer && store.map && store.map.hasLayer(layer)) layer.setOpacity(percent / 100);
  const shown = slider.closest('.overlay-row')?.querySelector('.overlay-percent');
  if (shown) shown.textContent = `${percent}%`;
}

// ---------------------------------------------------------------- rows

// One row: tick box, the label as text, a slider 0..100 and its value with "%". The row
// refers to its overlay by the label held in the element, never through markup.
function overlayRow(label, percent, ticked) {
  const box = h('input', { type: 'checkbox', className: 'overlay-cb' });
  box.checked = ticked;
  const slider = h('input', { type: 'range', className: 'overlay-opacity', min: '0', max: '100', step: '1', title: 'Прозрачность' });
  slider.value = String(percent);
  const row = h('div', { className: 'overlay-row' },
    h('label', { className: 'overlay-label' }, box, h('span', { className: 'overlay-name' }, label)),
    slider,
    h('span', { className: 'overlay-percent' }, `${percent}%`));
  row.dataset.overlay = label;
  box.addEventListener('change', () => toggleOverlay(label, box));
  slider.addEventListener('input', () => setOverlayOpacity(label, slider));
  return row;
}

function tickedLabels() {
  const list = byId(OVERLAY_LIST_ID);
  return new Set([...(list ? list.querySelectorAll('.overlay-row') : [])]
    .filter((row) => row.querySelector('.overlay-cb').checked).map((row) => row.dataset.overlay));
}

// The built-in rows, shown until a catalog with overlays arrives.
export function renderBuiltInOverlays() {
  const list = byId(OVERLAY_LIST_ID);
  if (!list) return;
  createBuiltInOverlays();
  list.replaceChildren(...OVERLAY_SOURCES.map((s) => overlayRow(s.label, Math.round(s.opacity * 100), false)));
}

// The overlay step of the layer window's rebuild: the catalog's overlays in catalog order.
// A label already held keeps its layer object (a built-in one until the first refresh);
// boxes ticked before keep their tick.
export function buildOverlayList(catalog) {
  const list = byId(OVERLAY_LIST_ID);
  const entries = catalog && Array.isArray(catalog.overlays) ? catalog.overlays.filter((e) => e && e.label) : [];
  if (!list || !entries.length) return;
  const ticked = tickedLabels();
  const rows = [];
  const seen = new Set();
  for (const entry of entries) {
    if (seen.has(entry.label)) continue; // one row and one layer per label
    seen.add(entry.label);
    const percent = typeof entry.opacity === 'number' ? Math.round(entry.opacity * 100) : DEFAULT_PERCENT;
    if (!overlayLayers.has(entry.label)) overlayLayers.set(entry.label, catalogOverlayLayer(entry, percent));
    rows.push(overlayRow(entry.label, percent, ticked.has(entry.label)));
  }
  // An overlay that was on and has no row any more goes off.
  for (const label of ticked) {
    const layer = overlayLayers.get(label);
    if (!seen.has(label) && layer && store.map) store.map.removeLayer(layer);
  }
  list.replaceChildren(...rows);
}

// The section's heading and hint above the list, and the built-in rows.
export function initOverlays() {
  const list = byId(OVERLAY_LIST_ID);
  if (!list) return;
  list.before(h('div', { className: 'layers-section-title' }, 'Оверлейные слои'),
    h('div', { className: 'layers-section-hint' }, 'Ползунок = прозрачность'));
  renderBuiltInOverlays();
}
