// The labels the download window offers. The base layers are those the layer window
// offers (`offeredBaseLayers`): the built-in rows until a remote catalog with base entries
// is built into it, then the catalog's labels in catalog order, hidden layers included.
// The overlays are the start list until the catalog is built, then the catalog's.
import { offeredBaseLayers } from '../layers/offered-layers.js';

const offeredBaseLabels = (catalog) => offeredBaseLayers(catalog).layers.map((l) => l.name);

export const START_OVERLAY_LIST = Object.freeze([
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
