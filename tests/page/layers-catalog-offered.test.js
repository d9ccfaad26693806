// Which base layers are offered, and that the download lists offer the same ones: a catalog
// without base entries falls back to the built-in rows in both places.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TILE_SOURCES } from '../../page/layers/catalog.js';
import { offeredBaseLayers } from '../../page/layers/offered-layers.js';
import { dlLayerList, dlOverlayList, refillDownloadLists } from '../../page/offline/layer-lists.js';

const BUILT_IN = TILE_SOURCES.map((s) => s.name);
const entry = (key, label) => ({ key, label, url: `https://t.example/${key}/{z}/{x}/{y}.png` });
const OVERLAY = entry('lines', 'Линии');

test('base layers offered: the catalog\'s entries when it has any, else the built-in rows', () => {
  for (const [what, catalog, fromCatalog, names, overlays] of [
    ['no catalog', null, false, BUILT_IN, []],
    ['empty base, overlays listed', { base: [], overlays: [OVERLAY] }, false, BUILT_IN, ['Линии']],
    ['base not a list', { base: 'x', overlays: [] }, false, BUILT_IN, []],
    ['only entries without a label', { base: [entry('a', ''), null], overlays: [] }, false, BUILT_IN, []],
    ['catalog base entries, in catalog order', { base: [entry('t', 'Топо'), entry('o', 'OpenStreetMap')], overlays: [OVERLAY] },
      true, ['Топо', 'OpenStreetMap'], ['Линии']],
  ]) {
    const offered = offeredBaseLayers(catalog);
    assert.equal(offered.fromCatalog, fromCatalog, what);
    assert.deepEqual(offered.layers.map((l) => l.name), names, what);
    refillDownloadLists(catalog);
    assert.deepEqual(dlLayerList, names, `download list: ${what}`);
    assert.deepEqual(dlOverlayList, overlays, `download overlays: ${what}`);
  }
});
