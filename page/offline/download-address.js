// The request URL of one tile of a download layer, as the download and its size sample ask
// it: a layer of "Мои карты" by its own template, any other by the catalog or the built-in rows.
import { store } from '../store.js';
import { config } from '../host/config.js';
import { getTileUrl, customLayerUrl } from './tile-address.js';
import { customLayerOf } from './layer-lists.js';

export function downloadTileUrl(layerName, x, y, z) {
  const custom = customLayerOf(layerName);
  if (custom !== undefined) return customLayerUrl(custom, x, y, z);
  return getTileUrl(layerName, x, y, z, { catalog: store.tileCatalog, config: config() });
}
