// Selecting the base layer (`setLayer`), and the base layer the map starts with.
//
// The current base layer is page-wide state in the store: `currentBaseLayer` (the
// Leaflet layer on the map), `currentBaseLayerName` (its name, the layer's identity) and
// `currentCRS` (the projection it needs).
import { store, bus } from '../store.js';
import { closeModal } from '../frame/modals.js';
import { showToast } from '../frame/toast.js';
import { setText } from '../frame/dom.js';
import { runAction } from '../frame/actions.js';
import { getLayerEmoji, yandexLayers } from './catalog.js';
import { builtInBaseLayer, hasTileHost, makeBaseLayer, resolveBaseLayer } from './base-layer.js';
import { removeActiveOverlaysForCRSChange, switchCRS } from './projection.js';

export const START_LAYER = 'OpenStreetMap';
// Names of the user's own layers (custom-layers.js) start with this.
export const CUSTOM_PREFIX = 'custom:';
// Names of offline tile packages (package-layers.js) start with this.
export const PACKAGE_PREFIX = 'package:';

// Entries of the layer window that select a base layer carry this class and their
// layer's name in data-layer-name (custom layers and catalog entries included); the
// current one also has CURRENT_CLASS.
export const ENTRY_CLASS = 'layer-entry';
export const CURRENT_CLASS = 'active';

// The toolbar button's label is the layer's emoji and name; the emoji is the button's
// only icon. The status bar shows the bare name. `name` is the shown name, without the
// custom: or package: prefix.
export function showLayerLabels(name, emoji = getLayerEmoji(name)) {
  setText('current-layer-name', `${emoji} ${name}`);
  setText('sb-layer', name);
}

// The clicked entry, or else the first entry whose layer name is `name`, becomes the
// marked one; every other entry loses the mark.
export function markCurrentLayerEntry(name, entry = null) {
  const entries = [...document.querySelectorAll(`#modal-layers .${ENTRY_CLASS}`)];
  for (const el of entries) el.classList.remove(CURRENT_CLASS);
  const target = entry && entry.isConnected ? entry : entries.find((el) => el.dataset.layerName === name);
  if (target) target.classList.add(CURRENT_CLASS);
}

// Puts `layer` on the map as the base layer named `name`, changing the projection when
// the new layer needs the other one.
export function putBaseLayer(map, layer, name) {
  const toEllipsoidal = yandexLayers.has(name);
  // Overlays exist only over EPSG:3857: they go before the projection changes.
  if (toEllipsoidal !== yandexLayers.has(store.currentBaseLayerName)) removeActiveOverlaysForCRSChange(map);
  if (store.currentBaseLayer) map.removeLayer(store.currentBaseLayer);
  switchCRS(toEllipsoidal, map);
  store.currentBaseLayer = layer;
  store.currentBaseLayerName = name;
  // Base tiles lie in the tile pane, under the overlay pane and every line and marker.
  layer.addTo(map);
}

// Makes the layer of that name the base layer. `entry` is the layer window's entry that
// was clicked, when there is one. Returns whether the layer changed.
export function setLayer(name, entry = null) {
  // A layer of the user's own (the saved layer at start-up): resolved by its name.
  if (typeof name === 'string' && name.startsWith(CUSTOM_PREFIX)) {
    return !!runAction('selectCustomLayerByName', name.slice(CUSTOM_PREFIX.length));
  }
  if (typeof name === 'string' && name.startsWith(PACKAGE_PREFIX)) {
    return !!runAction('selectPackageLayerByName', name.slice(PACKAGE_PREFIX.length));
  }
  const map = store.map;
  const found = resolveBaseLayer(name);
  let layer = null;
  try {
    layer = found ? makeBaseLayer(name) : null;
  } catch (e) {
    console.error('Layer could not be built:', name, e);
  }
  if (!layer) {
    console.warn('Layer not found:', name);
    return false;
  }
  if (!map) return false;
  putBaseLayer(map, layer, name);
  showLayerLabels(name);
  markCurrentLayerEntry(name, entry);
  closeModal('modal-layers');
  // A built-in layer whose service has no configured host shows nothing: say so.
  if (found.builtIn && !hasTileHost(found.builtIn)) showToast(`⚠ Карта: ${name} — сервер тайлов не настроен`);
  else showToast(`Карта: ${name}`);
  bus.emit('layer-changed', name);
  return true;
}

// The base layer at start-up: "OpenStreetMap" from its built-in definition, before any
// remote catalog; no toast, the layer window stays as it is.
export function showStartBaseLayer(map = store.map) {
  const layer = builtInBaseLayer(START_LAYER);
  if (!map || !layer) return null;
  putBaseLayer(map, layer, START_LAYER);
  showLayerLabels(START_LAYER);
  markCurrentLayerEntry(START_LAYER);
  return layer;
}
