// Which base layers the app offers: the remote catalog's base entries once a catalog with
// at least one is loaded, else the built-in rows. The layer window and the download lists
// both ask here, so a catalog that lists only overlays leaves neither without base maps.
import { TILE_SOURCES } from './catalog.js';

const catalogBase = (catalog) => (catalog && Array.isArray(catalog.base) ? catalog.base : [])
  .filter((e) => e && typeof e.label === 'string' && e.label !== '');

// { fromCatalog, layers: [{ name, key }] }: `name` the layer's identity (what the layer
// window selects and the download asks addresses for), `key` what the hidden list holds.
export function offeredBaseLayers(catalog) {
  const entries = catalogBase(catalog);
  if (entries.length) return { fromCatalog: true, layers: entries.map((e) => ({ name: e.label, key: e.key })) };
  return { fromCatalog: false, layers: TILE_SOURCES.map((s) => ({ name: s.name, key: s.name })) };
}
