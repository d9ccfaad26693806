// "Покрытие": the coverage of open packages on the map, switched on and off per package in the
// package list; not remembered. A package's index is asked for once per zoom (one host call or
// one sql.js query for all its positions, never one per tile) and kept while the package is
// shown; the map's one coverage layer draws every package that is on.
import { store } from '../store.js';
import { showToast } from '../frame/toast.js';
import { hostServices } from '../host/runtime.js';
import { coverageCells } from './coverage-draw.js';
import { makeCoverageLayer } from './package-coverage-layer.js';

const shown = new Map(); // package key → { pkg, zooms: Map(z → cells | 'loading') }
let layer = null;

async function fetchIndex(pkg, z) {
  if (pkg.reader) return pkg.reader.index(z);
  return hostServices().tiles.index(pkg.info.id, z);
}

function loadZoom(entry, z) {
  entry.zooms.set(z, 'loading');
  fetchIndex(entry.pkg, z).then((index) => {
    if (shown.get(entry.pkg.key) !== entry) return; // switched off meanwhile
    entry.zooms.set(z, coverageCells(index));
    if (index.truncated) showToast(`⚠ Покрытие «${entry.pkg.name}» на зуме ${z} показано не полностью: плиток слишком много`, 'error');
    if (layer) layer.redraw();
  }, (e) => {
    entry.zooms.delete(z);
    showToast(`❌ Покрытие пакета «${entry.pkg.name}» не прочитано: ${(e && e.message) || e}`, 'error');
    hideCoverage(entry.pkg.key);
  });
}

const source = {
  shown: () => [...shown.values()].map((entry) => ({
    minZoom: entry.pkg.info.minZoom,
    maxZoom: entry.pkg.info.maxZoom,
    cellsAt(z) {
      const cells = entry.zooms.get(z);
      if (cells === undefined) loadZoom(entry, z);
      return cells && cells !== 'loading' ? cells : null;
    },
  })),
};

const changeListeners = [];
/** fn() after a package's coverage was switched on or off. */
export function onCoverageChange(fn) {
  changeListeners.push(fn);
}

function changed() {
  const map = store.map;
  if (map) {
    if (!layer) layer = makeCoverageLayer(source);
    if (shown.size && !map.hasLayer(layer)) layer.addTo(map);
    else if (!shown.size && map.hasLayer(layer)) layer.remove();
    else layer.redraw();
  }
  for (const fn of changeListeners) fn();
}

export const coverageShown = (key) => shown.has(key);

/** Shows the coverage of an open package on the map. */
export function showCoverage(pkg) {
  if (!pkg || pkg.state !== 'open' || shown.has(pkg.key)) return;
  shown.set(pkg.key, { pkg, zooms: new Map() });
  changed();
}

export function hideCoverage(key) {
  if (shown.delete(key)) changed();
}

export function toggleCoverage(pkg) {
  if (shown.has(pkg.key)) hideCoverage(pkg.key);
  else showCoverage(pkg);
}

/** The map's coverage canvas, null while no coverage is shown (for tests and the bench). */
export const coverageCanvas = () => (layer && layer.canvas()) || null;
