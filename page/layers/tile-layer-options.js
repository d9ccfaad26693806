// What the map view needs to build the tile layer(s) of a built-in row, as plain data:
// one definition per drawn layer, bottom first (two for the "group" kind).
//
//   url       a Leaflet URL template ({s} {x} {y} {z}); "" when the service has no host
//   quadKey   true for Bing rows: the template holds {q}, which Leaflet cannot fill,
//             so the view fills each tile with fillTemplate (tile-url.js) instead
//   missing   true when the service has no usable host (nothing is requested)
//   options   the TileLayer options: subdomains, tms, maxNativeZoom, maxZoom
import { sourceLayers } from './catalog.js';
import { tileTemplates } from './tile-url.js';

export function tileLayerOptions(source) {
  return {
    subdomains: [...source.subdomains],
    tms: source.tms,
    maxNativeZoom: source.maxNativeZoom,
    maxZoom: source.maxZoom,
  };
}

export function tileLayerDefinitions(source, config) {
  const templates = tileTemplates(source, config);
  return sourceLayers(source).map((layer, i) => ({
    service: layer.service,
    url: templates[i],
    quadKey: source.kind === 'quadkey',
    missing: templates[i] === '',
    options: tileLayerOptions(source),
  }));
}
