// The labels the download window offers. The start lists hold until the remote tile
// catalog is built into the layer window; from then on `refillDownloadLists(catalog)`
// (called on every rebuild) puts the catalog's base and overlay labels in their place,
// in catalog order, hidden layers included.
export const START_LAYER_LIST = Object.freeze([
  'OpenStreetMap', 'OpenTopoMap', 'CyclOSM', 'OSM Humanitarian', '2GIS', 'Яндекс Схема',
  'Яндекс Гибрид', 'Яндекс Спутник', 'Спутник Google', 'Гибрид Google', 'Карты Google',
  'Рельеф Google', 'Спутник Bing', 'Гибрид Bing', 'Спутник ESRI', 'ESRI Clarity',
  'TF Outdoors', 'TF Transport', 'TF Велосипед', 'LoMaps', 'ГГЦ 250м', 'ГГЦ 500м',
  'ГГЦ 1км', 'ГГЦ 2км', 'Генштаб 250м',
]);

export const START_OVERLAY_LIST = Object.freeze([
  'OSM GPS треки', 'Hiking тропы', 'MTB тропы', 'ESRI транспорт', 'Bing дороги',
  'Windy рельеф', 'Горнолыжные трассы', 'Лыжные трассы',
]);

export const dlLayerList = [...START_LAYER_LIST];
export const dlOverlayList = [...START_OVERLAY_LIST];

const labelsOf = (list) => (Array.isArray(list) ? list : [])
  .map((e) => e && e.label).filter((l) => typeof l === 'string' && l !== '');

// catalog: { base: [entry], overlays: [entry] } of normalised entries.
export function refillDownloadLists(catalog) {
  dlLayerList.splice(0, dlLayerList.length, ...labelsOf(catalog && catalog.base));
  dlOverlayList.splice(0, dlOverlayList.length, ...labelsOf(catalog && catalog.overlays));
}
