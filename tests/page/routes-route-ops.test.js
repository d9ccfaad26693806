import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  formatRoutePosition, routeLegText, buildRowPosition, appendRoutePoint, removeRoutePointAt, moveRoutePoint,
} from '../../page/routes/route-ops.js';
import { newRouteRecord, routeLabel } from '../../page/core/records.js';

const four = () => newRouteRecord(1, [{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }, { lat: 3, lng: 3 }, { lat: 4, lng: 4 }], '', []);
const order = (r) => r.points.map((p) => p.lat);

test('drag and drop: taken out at the dragged index, inserted at the target of the shortened list', () => {
  const cases = [
    { name: 'first onto the third row', from: 0, to: 2, order: [2, 3, 1, 4] },
    { name: 'fourth onto the second row', from: 3, to: 1, order: [1, 4, 2, 3] },
    { name: 'second onto the last row', from: 1, to: 3, order: [1, 3, 4, 2] },
    { name: 'last onto the first row', from: 3, to: 0, order: [4, 1, 2, 3] },
  ];
  for (const c of cases) {
    const r = four();
    assert.equal(moveRoutePoint(r, c.from, c.to), true, c.name);
    assert.deepEqual(order(r), c.order, c.name);
    // labels are fixed texts and travel with their points
    assert.deepEqual(r.labels, c.order.map((n) => 'КП' + n), c.name);
  }
  for (const [from, to] of [[1, 1], [-1, 2], [0, 4], [0, undefined], [undefined, 1]]) {
    const r = four();
    assert.equal(moveRoutePoint(r, from, to), false, `${from} -> ${to}`);
    assert.deepEqual(order(r), [1, 2, 3, 4]);
  }
});

test('missing labels are kept as they read when points shift', () => {
  const r = { points: [{ lat: 1, lng: 0 }, { lat: 2, lng: 0 }, { lat: 3, lng: 0 }], labels: ['Старт'] };
  assert.equal(removeRoutePointAt(r, 0), true);
  assert.deepEqual([0, 1].map((i) => routeLabel(r, i)), ['КП2', 'КП3']);
  const m = { points: [{ lat: 1, lng: 0 }, { lat: 2, lng: 0 }, { lat: 3, lng: 0 }], labels: ['', 'B'] };
  moveRoutePoint(m, 2, 0);
  assert.deepEqual(m.labels, ['КП3', 'КП1', 'B']);
});

test('removing the first of three default labels leaves КП2 and КП3', () => {
  const r = newRouteRecord(1, [], '', []);
  for (const lat of [1, 2, 3]) appendRoutePoint(r, { lat, lng: 0 });
  assert.deepEqual(r.labels, ['КП1', 'КП2', 'КП3']);
  assert.equal(removeRoutePointAt(r, 0), true);
  assert.deepEqual(r.labels, ['КП2', 'КП3']);
  assert.equal(appendRoutePoint(r, { lat: 4, lng: 0 }), 3);
  assert.deepEqual(r.labels, ['КП2', 'КП3', 'КП3']);
  assert.equal(removeRoutePointAt(r, 5), false);
  assert.equal(appendRoutePoint(r, { lat: 5, lng: 0 }, 'wp7'), 4);
  assert.equal(appendRoutePoint(r, { lat: 6, lng: 0 }, ''), 5);
  assert.deepEqual(r.labels.slice(3), ['wp7', 'КП5']);
});

test('positions carry hemisphere letters with positive numbers', () => {
  const cases = [
    [55.75222, 37.61556, '55.7522°N 37.6156°E'],
    [-33.86882, -151.20929, '33.8688°S 151.2093°W'],
    [-0.5, 0, '0.5000°S 0.0000°E'],
    [0, -0.00004, '0.0000°N 0.0000°W'],
  ];
  for (const [lat, lng, text] of cases) assert.equal(formatRoutePosition(lat, lng), text);
  assert.equal(buildRowPosition({ lat: -33.86882, lng: 151.2 }), '-33.8688, 151.2000');
});

test('legs: distance from the previous point and bearing, a dash for the first', () => {
  const r = { points: [{ lat: 0, lng: 0 }, { lat: 0, lng: 1 }, { lat: 1, lng: 1 }, { lat: 0.0001, lng: 0.9999 }] };
  assert.deepEqual([0, 1, 2].map((i) => routeLegText(r, i)), ['—', '111.2 км · 90°', '111.2 км · 0°']);
  // almost due north-west of the previous point's antipode: 359.6° rounds to 0°, never 360°
  const wrap = { points: [{ lat: 0, lng: 0 }, { lat: 10, lng: -0.07 }] };
  assert.equal(routeLegText(wrap, 1), '1112.0 км · 0°');
});
