// What the map view needs to build the tile layer(s) of a built-in row, as plain data:
// one definition per drawn layer, bottom first (two for the "group" kind).
//
//   url       the row's URL template ({s} {x} {y} {z}, or {q} on Bing rows), filled per
//             tile by fillTemplate (tile-url.js); "" when the service has no host
//   missing   true when the service has no usable host (nothing is requested)
//   options   the TileLayer options: maxNativeZoom, maxZoom (subdomains and TMS rows are
//             fillTemplate's)
import { sourceLayers } from './catalog.js';
import { tileTemplates } from './tile-url.js';

function tileLayerOptions(source) {
  return {
    maxNativeZoom: source.maxNativeZoom,
    maxZoom: source.maxZoom,
  };
}

export function tileLayerDefinitions(source, config) {
  const templates = tileTemplates(source, config);
  return sourceLayers(source).map((layer, i) => ({
    service: layer.service,
    url: templates[i],
    missing: templates[i] === '',
    options: tileLayerOptions(source),
  }));
}
