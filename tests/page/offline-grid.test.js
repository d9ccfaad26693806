// The download's tile grid, estimate and what the settings window shows for it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lng2tile, lat2tile, estimateTiles, tilePositions } from '../../page/offline/tile-grid.js';
import { estimateDisplay, packageFileName } from '../../page/offline/estimate-text.js';

test('column and row of a point, not clamped to the grid', () => {
  const cases = [
    // fn, value, z, expected
    [lng2tile, 37.62, 10, 619],
    [lat2tile, 55.75, 10, 320],
    [lng2tile, 0, 1, 1], // on an edge: the column east of it
    [lat2tile, 0, 1, 1], // on an edge: the row south of it
    [lng2tile, -180, 2, 0],
    [lng2tile, 180, 2, 4], // one past the last column
    [lng2tile, 200, 2, 4],
    [lng2tile, -190, 2, -1],
    [lat2tile, 85.0511, 4, 0],
    [lat2tile, -85.0511, 4, 15],
    [lat2tile, 0, 0, 0],
  ];
  for (const [fn, value, z, want] of cases) assert.equal(fn(value, z), want, `${fn.name}(${value}, ${z})`);
  assert.ok(lat2tile(89, 3) < 0, 'north of the grid: a negative row');
  assert.ok(lat2tile(-89, 3) > 7, 'south of the grid: beyond the last row');
});

test('estimate: ranges per zoom, edges, one-axis areas, zoom range upside down', () => {
  const one = (bounds, z) => estimateTiles(bounds, z, z).ranges[0];
  // NE longitude on a column edge and SW latitude on a row edge add a column and a row;
  // SW longitude and NE latitude on an edge add nothing.
  assert.deepEqual(one({ west: -90, east: 0, south: 0, north: 40 }, 1), { z: 1, xMin: 0, xMax: 1, yMin: 0, yMax: 1, count: 4 });
  assert.deepEqual(one({ west: 0, east: 90, south: -40, north: 0 }, 1), { z: 1, xMin: 1, xMax: 1, yMin: 1, yMax: 1, count: 1 });
  // Zero height, zero width: one row, one column.
  const row = one({ west: 37, east: 38, south: 55.75, north: 55.75 }, 12);
  assert.equal(row.yMin, row.yMax);
  assert.equal(row.count, row.xMax - row.xMin + 1);
  const col = one({ west: 37.5, east: 37.5, south: 55, north: 56 }, 12);
  assert.equal(col.count, col.yMax - col.yMin + 1);
  // A point is one tile at every zoom.
  const point = estimateTiles({ west: 37.6, east: 37.6, south: 55.7, north: 55.7 }, 0, 18);
  assert.deepEqual(point.ranges.map((r) => r.count), new Array(19).fill(1));
  assert.equal(point.total, 19);
  // The whole world and past it: counted as they come.
  const world = estimateTiles({ west: -180, east: 180, south: -85.0511, north: 85.0511 }, 2, 2);
  assert.deepEqual(world.ranges[0], { z: 2, xMin: 0, xMax: 4, yMin: 0, yMax: 3, count: 20 });
  const polar = one({ west: 0, east: 1, south: 80, north: 89 }, 3);
  assert.ok(polar.yMin < 0);
  // Zooms ascending, total the sum; from > to visits nothing.
  const area = { west: 37, east: 38, south: 55, north: 56 };
  const est = estimateTiles(area, 9, 13);
  assert.deepEqual(est.ranges.map((r) => r.z), [9, 10, 11, 12, 13]);
  assert.equal(est.total, est.ranges.reduce((s, r) => s + r.count, 0));
  assert.deepEqual(estimateTiles(area, 14, 9), { total: 0, ranges: [] });
});

test('positions: zooms ascending, columns west to east, rows north to south', () => {
  const est = { total: 5, ranges: [{ z: 1, xMin: 0, xMax: 0, yMin: 0, yMax: 0 }, { z: 2, xMin: 1, xMax: 2, yMin: 3, yMax: 4 }] };
  assert.deepEqual([...tilePositions(est)].map((p) => `${p.z}/${p.x}/${p.y}`), ['1/0/0', '2/1/3', '2/1/4', '2/2/3', '2/2/4']);
});

test('shown count, size and warning', () => {
  const cases = [
    // positions, overlays, tiles text, size text, warning
    [1000, 3, '4\u00a0000 тайлов', '~100.0 МБ', false],
    [50000, 0, '50\u00a0000 тайлов', '~1250.0 МБ', false],
    [50001, 0, '50\u00a0001 тайлов', '~1250.0 МБ', true],
    [25001, 1, '50\u00a0002 тайлов', '~1250.1 МБ', true],
    [0, 2, '0 тайлов', '~0.0 МБ', false],
    [3, 0, '3 тайлов', '~0.1 МБ', false],
  ];
  for (const [positions, overlays, tiles, size, warn] of cases) {
    const d = estimateDisplay(positions, overlays);
    assert.deepEqual([d.tilesText, d.sizeText, d.warn], [tiles, size, warn], `${positions} × (1 + ${overlays})`);
  }
});

test('proposed file name', () => {
  const cases = [
    ['Спутник Google', 2, 9, 13, 'Спутник_Google+2ov_z9-13.sqlitedb'],
    ['Генштаб 250м', 0, 10, 15, 'Генштаб_250м_z10-15.sqlitedb'],
    [' OSM  \t GPS ', 1, 6, 18, '_OSM_GPS_+1ov_z6-18.sqlitedb'],
    ['OpenStreetMap', 0, 14, 9, 'OpenStreetMap_z14-9.sqlitedb'],
  ];
  for (const [label, k, a, b, want] of cases) assert.equal(packageFileName(label, k, a, b), want);
});
