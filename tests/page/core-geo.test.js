import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EARTH_RADIUS_M, haversine, calcBearing, trackLen, routeLen, cornersOf } from '../../page/core/geo.js';

const close = (actual, expected, eps, msg) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${msg}: ${actual} is not within ${eps} of ${expected}`);

test('haversine distances on a 6,371 km sphere', () => {
  const oneDegree = (EARTH_RADIUS_M * Math.PI) / 180; // 111,194.93 m
  const cases = [
    ['one degree of latitude on a meridian', [55, 37, 56, 37], oneDegree],
    ['one degree of longitude on the equator', [0, 0, 0, 1], oneDegree],
    ['same point', [55.7522, 37.6156, 55.7522, 37.6156], 0],
    ['quarter meridian, equator to pole', [0, 10, 90, 10], oneDegree * 90],
    ['antipodes across the date line', [0, 179.5, 0, -0.5], oneDegree * 180],
    ['across the date line the short way', [0, 179.5, 0, -179.5], oneDegree],
  ];
  for (const [name, [a, b, c, d], expected] of cases) close(haversine(a, b, c, d), expected, 1e-6, name);
  assert.equal((haversine(0, 0, 1, 0) / 1000).toFixed(3), '111.195');
});

test('calcBearing gives the initial bearing in [0, 360)', () => {
  const cases = [
    ['east along the equator', [0, 0, 0, 1], 90],
    ['south on a meridian', [1, 0, 0, 0], 180],
    ['north', [0, 0, 1, 0], 0],
    ['west', [0, 1, 0, 0], 270],
    ['equal points', [55.75, 37.6, 55.75, 37.6], 0],
    ['north-west stays positive', [0, 0, 1, -1], 315],
  ];
  for (const [name, [a, b, c, d], expected] of cases) {
    const bearing = calcBearing(a, b, c, d);
    close(bearing, expected, 0.01, name);
    assert.ok(bearing >= 0 && bearing < 360, `${name}: ${bearing} out of range`);
  }
  // Northern-hemisphere great circle to the east starts north of east.
  assert.ok(calcBearing(55, 0, 55, 10) < 90);
});

test('trackLen and routeLen sum the legs in km, 0 below two points', () => {
  const leg = (EARTH_RADIUS_M * Math.PI) / 180 / 1000;
  const pts = [{ lat: 0, lng: 0 }, { lat: 1, lng: 0 }, { lat: 1, lng: 0 }, { lat: 2, lng: 0 }];
  const cases = [
    ['no points', [], 0],
    ['one point', [{ lat: 1, lng: 1 }], 0],
    ['legs with a repeated point', pts, 2 * leg],
  ];
  for (const [name, points, expected] of cases) {
    close(trackLen({ points, pointsData: [] }), expected, 1e-9, `track ${name}`);
    close(routeLen({ points, labels: [] }), expected, 1e-9, `route ${name}`);
  }
  // Unrounded: the figure keeps its fraction.
  assert.notEqual(trackLen({ points: pts }), Math.round(trackLen({ points: pts })));
  assert.equal(trackLen({}), 0);
});

test('cornersOf: the box of both point forms; nothing for no points or a point that is no number', () => {
  assert.deepEqual(cornersOf([{ lat: 55, lng: 37 }, [54.5, 38], { lat: 56, lng: 36.5 }]), [[54.5, 36.5], [56, 38]]);
  assert.deepEqual(cornersOf([[-10, 170]]), [[-10, 170], [-10, 170]]);
  for (const points of [[], [{ lat: NaN, lng: 1 }], [{ lat: '55', lng: 37 }], [null], [{ lat: 1 }]]) {
    assert.equal(cornersOf(points), null, JSON.stringify(points));
  }
});
