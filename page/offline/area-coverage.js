// The part of the download window's area that open packages already hold: "Уже есть в
// пакетах: N из M плиток" under the estimate (positions of the chosen zooms held by at least
// one open package), and those tiles shaded on the map inside the selection while it stays.
// Each package's index is asked for once per zoom (one call, never one per tile).
import { byId, h } from '../frame/dom.js';
import { packages } from '../layers/package-layers.js';
import { packageCells, showCoverageWithin } from '../layers/package-coverage.js';
import { estimateTiles } from './tile-grid.js';
import { downloadArea } from './offline-state.js';
import { coveredPositions, coveredText } from './covered-count.js';

let asked = 0; // the latest count asked for; an older one that ends later is dropped

function line() {
  let el = byId('dl-est-covered');
  if (!el) {
    el = h('div', { id: 'dl-est-covered', hidden: true });
    byId('dl-est-size').after(el);
  }
  return el;
}

const zooms = () => ({ zMin: parseInt(byId('dl-zoom-min').value, 10), zMax: parseInt(byId('dl-zoom-max').value, 10) });

/** Counts and shades what open packages hold of the area now in the download window. */
async function showAreaCoverage() {
  const bounds = downloadArea._dlBounds;
  const el = line();
  const open = packages.filter((p) => p.state === 'open');
  const token = ++asked;
  if (!bounds || !open.length) {
    el.hidden = true;
    return;
  }
  const { zMin, zMax } = zooms();
  const { total, ranges } = estimateTiles(bounds, zMin, zMax);
  el.hidden = false;
  el.textContent = 'Уже есть в пакетах: …';
  try {
    const cache = new Map();
    let cut = false;
    const cellsOf = (pkg, z) => {
      const key = `${pkg.key}\u0000${z}`;
      if (!cache.has(key)) {
        cache.set(key, packageCells(pkg, z).then((r) => {
          cut = cut || r.truncated;
          return r.cells;
        }));
      }
      return cache.get(key);
    };
    const present = await coveredPositions(ranges, open, cellsOf);
    if (token === asked) el.textContent = coveredText(present, total, cut);
  } catch (e) {
    if (token === asked) el.textContent = `Не удалось узнать, что уже есть в пакетах: ${(e && e.message) || e}`;
  }
}

/** After the window opened on a new selection: the count, and the shading while it stays. */
export function followAreaCoverage() {
  const rect = downloadArea.dlSelectRect;
  const bounds = downloadArea._dlBounds;
  const open = packages.filter((p) => p.state === 'open');
  if (rect && bounds && open.length) {
    showCoverageWithin([[bounds.south, bounds.west], [bounds.north, bounds.east]], open);
    rect.once('remove', () => showCoverageWithin(null, []));
  }
  showAreaCoverage();
}

/** The count follows the zooms chosen. */
export function initAreaCoverage() {
  for (const id of ['dl-zoom-min', 'dl-zoom-max']) byId(id)?.addEventListener('change', () => showAreaCoverage());
}
