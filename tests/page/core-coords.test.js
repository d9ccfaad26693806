import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatDm, parseCoordinateInput } from '../../page/core/coords.js';

const lat = (text) => parseCoordinateInput(text, 'N', 'S');
const lng = (text) => parseCoordinateInput(text, 'E', 'W');

test('formatDm', () => {
  const cases = [
    [55.7522, 'N', 'S', "55°45.132'N"],
    [-37.5, 'E', 'W', "37°30.000'W"],
    [0, 'N', 'S', "0°0.000'N"],
    [-0.1, 'N', 'S', "0°6.000'S"],
    [5.01, 'E', 'W', "5°0.600'E"],
    [179.999, 'E', 'W', "179°59.940'E"],
    [55.9999999, 'N', 'S', "56°0.000'N"], // minutes that round to 60 carry over
    [-90, 'N', 'S', "90°0.000'S"],
    [NaN, 'N', 'S', ''],
  ];
  for (const [value, pos, neg, expected] of cases) assert.equal(formatDm(value, pos, neg), expected, String(value));
});

test('parseCoordinateInput: accepted forms', () => {
  const cases = [
    [lat, "55°45,5'N", 55.758333],
    [lat, '55 ° 45.5', 55.758333],
    [lat, '55,7522', 55.7522],
    [lat, '55.7522S', -55.7522],
    [lat, '55.7522 s', -55.7522],
    [lat, '  55.7522n  ', 55.7522],
    [lat, "55º45.5'", 55.758333],
    [lat, "55°45.5' S", -55.758333],
    [lat, '55°75', 56.25], // minutes of 60 or more are taken as they are
    [lat, '-55.75', -55.75],
    [lat, '+55.75', 55.75],
    [lat, '5.575e1', 55.75],
    [lat, '55', 55],
    [lat, 55.75, 55.75],
    [lng, '37.5W', -37.5],
    [lng, "37°30'E", 37.5],
    [lng, '37,6156e', 37.6156],
    [lng, '-0,5', -0.5],
  ];
  for (const [parse, text, expected] of cases) {
    const got = parse(text);
    assert.ok(Math.abs(got - expected) < 5e-7, `${JSON.stringify(text)} gave ${got}, expected ${expected}`);
  }
});

test('parseCoordinateInput: invalid texts give NaN', () => {
  const cases = [
    [lat, "-55°30'"], // no sign in the degrees-and-minutes form
    [lat, ''],
    [lat, '   '],
    [lat, null],
    [lat, undefined],
    [lat, '55.7522E'], // hemisphere letter of the other axis
    [lng, '37.5N'],
    [lat, 'N'],
    [lat, '55°'],
    [lat, "55°45'30\""],
    [lat, '55,5,5'],
    [lat, '55,5°30,5'], // only the first comma is a decimal comma
    [lat, 'abc'],
    [lat, '0x1A'],
    [lat, 'Infinity'],
    [lat, '55 45'],
    [lat, '55°45.5′'], // prime, not an apostrophe
  ];
  for (const [parse, text] of cases) assert.ok(Number.isNaN(parse(text)), `${JSON.stringify(text)} should be invalid`);
});

test('a coordinate survives its three-decimal text within a metre', () => {
  const values = [[55.7522, 'N', 'S'], [-33.123456, 'N', 'S'], [37.6156789, 'E', 'W'], [-179.99999, 'E', 'W'], [0.0000004, 'E', 'W']];
  for (const [value, pos, neg] of values) {
    const back = parseCoordinateInput(formatDm(value, pos, neg), pos, neg);
    assert.ok(Math.abs(back - value) * 60 <= 0.0005 + 1e-12, `${value} came back as ${back}`);
  }
});
