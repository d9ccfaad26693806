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
// The download window's selection: every open package's coverage, drawn only inside it.
let area = null; // { bounds: [[s, w], [n, e]], entries: Map(package key → entry) }

async function fetchIndex(pkg, z) {
  if (pkg.reader) return pkg.reader.index(z);
  return hostServices().tiles.index(pkg.info.id, z);
}

/** The cells an open package holds at zoom z (one index call): { cells, truncated }. */
export async function packageCells(pkg, z) {
  const index = await fetchIndex(pkg, z);
  return { cells: coverageCells(index), truncated: !!index.truncated };
}

const isCurrent = (entry) => shown.get(entry.pkg.key) === entry || (area && area.entries.get(entry.pkg.key) === entry);

function loadZoom(entry, z) {
  entry.zooms.set(z, 'loading');
  packageCells(entry.pkg, z).then(({ cells, truncated }) => {
    if (!isCurrent(entry)) return; // switched off meanwhile
    // Only the zoom shown is kept: a huge package's cells of every zoom visited would add up.
    for (const [other, held] of entry.zooms) if (held !== 'loading') entry.zooms.delete(other);
    entry.zooms.set(z, cells);
    if (truncated) showToast(`⚠ Покрытие «${entry.pkg.name}» на зуме ${z} показано не полностью: плиток слишком много`, 'error');
    if (layer) layer.redraw();
  }, (e) => {
    if (!isCurrent(entry)) return;
    showToast(`❌ Покрытие пакета «${entry.pkg.name}» не прочитано: ${(e && e.message) || e}`, 'error');
    if (shown.get(entry.pkg.key) === entry) hideCoverage(entry.pkg.key);
  });
}

const drawn = (entry, clip = null) => ({
  clip,
  minZoom: entry.pkg.info.minZoom,
  maxZoom: entry.pkg.info.maxZoom,
  cellsAt(z) {
    const cells = entry.zooms.get(z);
    if (cells === undefined) loadZoom(entry, z);
    return cells && cells !== 'loading' ? cells : null;
  },
});

const source = {
  shown: () => [...[...shown.values()].map((entry) => drawn(entry)),
    ...(area ? [...area.entries.values()].map((entry) => drawn(entry, area.bounds)) : [])],
};

const changeListeners = [];
/** fn() after a package's coverage was switched on or off. */
export function onCoverageChange(fn) {
  changeListeners.push(fn);
}

function changed() {
  const map = store.map;
  const any = shown.size > 0 || !!(area && area.entries.size);
  if (map) {
    if (!layer) layer = makeCoverageLayer(source);
    if (any && !map.hasLayer(layer)) layer.addTo(map);
    else if (!any && map.hasLayer(layer)) layer.remove();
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

/** Shades inside bounds ([[s, w], [n, e]]) what the open packages hold; null: no more. */
export function showCoverageWithin(bounds, openPackages) {
  area = bounds ? { bounds, entries: new Map(openPackages.map((pkg) => [pkg.key, { pkg, zooms: new Map() }])) } : null;
  changed();
}

/** The map's coverage canvas, null while no coverage is shown (for tests and the bench). */
export const coverageCanvas = () => (layer && layer.canvas()) || null;
