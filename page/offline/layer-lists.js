// The labels the download window offers. The base layers are those the layer window
// offers (`offeredBaseLayers`): the built-in rows until a remote catalog with base entries
// is built into it, then the catalog's labels in catalog order, hidden layers included.
// The overlays are the start list until the catalog is built, then the catalog's.
import { offeredBaseLayers } from '../layers/offered-layers.js';
import { customLayers } from '../layers/custom-layers.js';
import { CUSTOM_PREFIX } from '../layers/set-layer.js';
import { isWebTemplate } from '../layers/base-layer.js';

const offeredBaseLabels = (catalog) => offeredBaseLayers(catalog).layers.map((l) => l.name);

const START_OVERLAY_LIST = Object.freeze([
  'OSM GPS треки', 'Hiking тропы', 'MTB тропы', 'ESRI транспорт', 'Bing дороги',
  'Windy рельеф', 'Горнолыжные трассы', 'Лыжные трассы',
]);

export const dlLayerList = offeredBaseLabels(null);
export const dlOverlayList = [...START_OVERLAY_LIST];

const labelsOf = (list) => (Array.isArray(list) ? list : [])
  .map((e) => e && e.label).filter((l) => typeof l === 'string' && l !== '');

// catalog: { base: [entry], overlays: [entry] } of normalised entries.
export function refillDownloadLists(catalog) {
  dlLayerList.splice(0, dlLayerList.length, ...offeredBaseLabels(catalog));
  dlOverlayList.splice(0, dlOverlayList.length, ...labelsOf(catalog && catalog.overlays));
}

// The base layers the settings window offers: the list above, then the user's own layers of
// "Мои карты" with a web template, as { value, text } (value: the layer's name on the map).
export function downloadBaseChoices() {
  const own = customLayers.filter((r) => isWebTemplate(r.url))
    .map((r) => ({ value: `${CUSTOM_PREFIX}${r.name}`, text: `${r.name} (Мои карты)` }));
  return [...dlLayerList.map((l) => ({ value: l, text: l })), ...own];
}

// The record of "Мои карты" a download layer names; undefined for any other layer.
export function customLayerOf(value) {
  if (typeof value !== 'string' || !value.startsWith(CUSTOM_PREFIX)) return undefined;
  return customLayers.find((r) => `${CUSTOM_PREFIX}${r.name}` === value) || null;
}

// The layer's name for the proposed file name (no "custom:" in it).
export const fileLabelOf = (value) => (customLayerOf(value) !== undefined ? value.slice(CUSTOM_PREFIX.length) : value);
