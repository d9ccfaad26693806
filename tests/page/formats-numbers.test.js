import { test } from 'node:test';
import assert from 'node:assert/strict';
import { leadingNumber, leadingInteger } from '../../page/formats/numbers.js';

test('a number is read from the start of a text, as files write them and worse', () => {
  const cases = [
    ['55.7', 55.7], ['-37.000001', -37.000001], ['0', 0], ['12.', 12], ['.5', 0.5], ['-.5', -0.5],
    ['55.7abc', 55.7], [' 12', 12], ['+5', 5], ['1e3', 1000], ['1.2.3', 1.2], ['1_000', 1],
    ['0x10', 0], ['0b1', 0], ['0o7', 0], ['1e999', Infinity], ['-', NaN], ['.', NaN], ['', NaN],
    ['abc', NaN], ['\u0663', NaN], [null, NaN], [undefined, NaN], [42, 42],
  ];
  for (const [text, want] of cases) assert.equal(leadingNumber(text), want, JSON.stringify(text));
  const integers = [['12.7', 12], ['-3', -3], [' 7x', 7], ['x7', NaN], ['', NaN]];
  for (const [text, want] of integers) assert.equal(leadingInteger(text), want, JSON.stringify(text));
});
