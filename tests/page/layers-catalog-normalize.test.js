import { test } from 'node:test';
import assert from 'node:assert/strict';
import { catalogEntry, isCatalogDocument, normalizeCatalog } from '../../page/layers/catalog-normalize.js';

const MAKER = 'http://tiles.maker.test:9222';
const base = { key: '', label: '', url: '', subdomains: '', tms: false, maxZoom: 18 };

test('catalog entries: key/id, label/name, proxy, TMS forms, max zoom, opacity, subdomains', () => {
  const cases = [
    [{ key: 'osm', id: 'x', label: 'OSM', name: 'y', url: 'https://t/{z}/{x}/{y}.png' }, { key: 'osm', label: 'OSM', url: 'https://t/{z}/{x}/{y}.png' }],
    [{ id: 'topo', name: 'Топо' }, { key: 'topo', label: 'Топо' }],
    [{ id: 7, name: 'N' }, { key: '7', label: 'N' }],
    [{ label: 'W', url: 'https://own/{z}/{x}/{y}', proxy: '/tiles/wikimapia_hybrid/{z}/{x}/{y}' },
      { label: 'W', url: `${MAKER}/tiles/wikimapia_hybrid/{z}/{x}/{y}`, proxy: `${MAKER}/tiles/wikimapia_hybrid/{z}/{x}/{y}` }],
    [{ url_type: 'tms' }, { tms: true }],
    [{ tms: true }, { tms: true }],
    [{ tms: 'true', url_type: 'xyz' }, {}],
    [{ maxZoom: 15, maxzoom: 12 }, { maxZoom: 15 }],
    [{ maxzoom: 12 }, { maxZoom: 12 }],
    [{ maxZoom: 0 }, {}],
    [{ maxZoom: 0, maxzoom: 11 }, { maxZoom: 11 }],
    [{ maxZoom: 'много' }, {}],
    [{ opacity: 0.45 }, { opacity: 0.45 }],
    [{ opacity: 0 }, { opacity: 0 }],
    [{ opacity: 3 }, { opacity: 1 }],
    [{ opacity: 'x' }, {}],
    [{ subdomains: '1234' }, { subdomains: '1234' }],
    [{ subdomains: ['a', 'b'] }, { subdomains: 'ab' }],
    [{ subdomains: 5 }, {}],
  ];
  for (const [raw, expected] of cases) {
    assert.deepEqual(catalogEntry(raw, MAKER), { ...base, ...expected }, JSON.stringify(raw));
  }
  assert.deepEqual(catalogEntry({ proxy: '/p/{z}/{x}/{y}', url: 'https://own' }, ''), { ...base, url: '', proxy: '' },
    'a proxied entry without a maker tile server has no address at all');
  assert.equal(catalogEntry({ proxy: '/p' }, `${MAKER}/`).url, `${MAKER}/p`);
});

test('catalog documents: lists normalised in order, other members kept, bad forms refused', () => {
  const doc = { version: 3, base: [{ key: 'a', label: 'A' }, 'junk', null, [1], { key: 'b', label: 'B' }], overlays: [{ id: 'o', name: 'O', opacity: 0.5 }] };
  const out = normalizeCatalog(doc, MAKER);
  assert.equal(out.version, 3);
  assert.deepEqual(out.base.map((e) => e.key), ['a', 'b'], 'elements that are not objects are skipped');
  assert.deepEqual(out.overlays, [{ ...base, key: 'o', label: 'O', opacity: 0.5 }]);
  assert.deepEqual(normalizeCatalog({ base: [] }, MAKER), { base: [] });
  for (const bad of [null, 'x', 42, [], { base: {} }, { overlays: 'o' }, { base: [], overlays: null }]) {
    assert.equal(isCatalogDocument(bad), false, JSON.stringify(bad));
  }
  for (const good of [{}, { base: [] }, { overlays: [] }, { base: [], overlays: [], extra: 1 }]) assert.equal(isCatalogDocument(good), true);
});
