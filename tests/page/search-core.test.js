import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  parseCoordinateText, normalizeSearchResults, nominatimSearchUrl, resultName, resultPlace,
  resolvedFieldText, coordsText, serviceBase,
} from '../../page/search/search-core.js';
import {
  routeDurationText, routeSpeedText, routeDistanceKm, routeFigures, readOsrmRoute, osrmRouteUrl, plainDecimal,
} from '../../page/search/route-core.js';
import { createLatestGate } from '../../page/search/answer-order.js';

test('coordinate text of a route field', () => {
  const cases = [
    ['55.7, 37.6', { lat: 55.7, lng: 37.6 }],
    ['  55.7,37.6 ', { lat: 55.7, lng: 37.6 }],
    ['-33.9 ,  -70', { lat: -33.9, lng: -70 }],
    ['55., 37', { lat: 55, lng: 37 }],
    ['123.4, 500', { lat: 123.4, lng: 500 }], // no range check
    ['55.75000, 37.62000', { lat: 55.75, lng: 37.62 }],
    ['Москва', null],
    ['55.7 37.6', null],
    ['55,7, 37,6', null],
    ['+55.7, 37.6', null],
    ['.5, 37', null],
    ['55.7, 37.6, 10', null],
    ['Тверская 7, 12', null],
    ['', null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseCoordinateText(text), expected, text);
});

test('driving time, mean speed and distance of a route', () => {
  const cases = [
    // duration s, distance m, time, speed
    [90 * 60, 120000, '1 ч 30 мин', '80 км/ч'],
    [59.4, 500, '1 мин', '30 км/ч'],
    [20, 100, '0 мин', '18 км/ч'],
    [0, 0, '0 мин', '— км/ч'],
    [3599, 60000, '1 ч 0 мин', '60 км/ч'], // 59.98 min round to a whole hour
    [29, 10, '0 мин', '1 км/ч'], // speed of the unrounded distance
    [30, 10, '1 мин', '1 км/ч'],
    [2 * 3600 + 5 * 60, 200000, '2 ч 5 мин', '96 км/ч'],
  ];
  for (const [duration, distance, time, speed] of cases) {
    assert.equal(routeDurationText(duration), time, `time of ${duration} s`);
    assert.equal(routeSpeedText(distance, duration), speed, `speed of ${distance} m in ${duration} s`);
  }
  assert.equal(routeDistanceKm(12345), '12.3');
  assert.equal(routeDistanceKm(0), '0.0');
  assert.deepEqual(routeFigures({ distance: 120000, duration: 5400 }),
    { distance: '120.0 км', duration: '1 ч 30 мин', speed: '80 км/ч', toast: '✓ Маршрут: 120.0 км, 1 ч 30 мин' });
});

test('search answers become results; texts of a result', () => {
  const answer = [
    { lat: '55.7558', lon: '37.6173', display_name: 'Москва, Центральный федеральный округ, Россия' },
    { lat: 'x', lon: '37', display_name: 'bad point' },
    { lat: '59.9', lon: '30.3', display_name: "<img src=x onerror=alert(1)>, O'Hare" },
    { lat: '1.5', lon: '2.5', display_name: '' },
    null,
    { lat: '10', lon: '20', display_name: 'A, B, C, D' },
    { lat: '11', lon: '21', display_name: 'E' },
    { lat: '12', lon: '22', display_name: 'F' },
    { lat: '13', lon: '23', display_name: 'G' },
  ];
  const results = normalizeSearchResults(answer, 5);
  assert.deepEqual(results.map((r) => [r.lat, r.lng, r.name, r.place]), [
    [55.7558, 37.6173, 'Москва', 'Центральный федеральный округ, Россия'],
    [59.9, 30.3, '<img src=x onerror=alert(1)>', "O'Hare"],
    [1.5, 2.5, '1.50000, 2.50000', ''],
    [10, 20, 'A', 'B, C'],
    [11, 21, 'E', ''],
  ]);
  assert.throws(() => normalizeSearchResults({ error: 'x' }));
  assert.deepEqual(normalizeSearchResults([]), []);
  assert.equal(resultName('Тверская улица, 7, Москва'), 'Тверская улица');
  assert.equal(resultPlace('Тверская улица, 7, Москва, Россия'), '7, Москва');
  assert.equal(resolvedFieldText({ name: 'Тула', lat: 54.193122, lng: 37.617348 }), 'Тула (54.1931, 37.6173)');
  assert.equal(coordsText(55.75, 37.62), '55.75000, 37.62000');
});

test('request addresses of both services', () => {
  assert.equal(serviceBase(' https://n.example/ '), 'https://n.example');
  assert.equal(serviceBase(''), null);
  assert.equal(serviceBase(undefined), null);
  assert.equal(nominatimSearchUrl('https://n.example', 'Улица Ленина & 5', 5),
    'https://n.example/search?q=%D0%A3%D0%BB%D0%B8%D1%86%D0%B0%20%D0%9B%D0%B5%D0%BD%D0%B8%D0%BD%D0%B0%20%26%205&format=json&limit=5&accept-language=ru');
  assert.equal(osrmRouteUrl('https://o.example', { lat: 55.751244, lng: 37.618423 }, { lat: -1e-7, lng: 30 }),
    'https://o.example/route/v1/driving/37.618423,55.751244;30,-0.0000001?overview=full&geometries=geojson');
  assert.equal(plainDecimal(1e21), '1000000000000000000000');
});

test('route answers: only code "Ok" with a route and a line counts', () => {
  const ok = { code: 'Ok', routes: [{ distance: 1000, duration: 60, geometry: { type: 'LineString', coordinates: [[37.6, 55.7], [37.7, 55.8]] } }] };
  assert.deepEqual(readOsrmRoute(ok), { points: [{ lat: 55.7, lng: 37.6 }, { lat: 55.8, lng: 37.7 }], distance: 1000, duration: 60 });
  for (const bad of [
    { ...ok, code: 'NoRoute' },
    { code: 'Ok', routes: [] },
    { code: 'Ok' },
    { code: 'Ok', routes: [{ distance: 1, duration: 1, geometry: 'encodedpolyline' }] },
    { code: 'Ok', routes: [{ distance: 1, duration: 1, geometry: { coordinates: [[37.6, 55.7]] } }] },
    null,
  ]) assert.equal(readOsrmRoute(bad), null, JSON.stringify(bad));
});

test('only the newest request counts', () => {
  const gate = createLatestGate();
  const first = gate.next();
  const second = gate.next();
  assert.equal(gate.isCurrent(first), false);
  assert.equal(gate.isCurrent(second), true);
  gate.cancel();
  assert.equal(gate.isCurrent(second), false);
});
