import { test } from 'node:test';
import assert from 'node:assert/strict';
import { leadingNumber, leadingInteger, plainDecimalIn } from '../../page/formats/numbers.js';
import { rng } from './formats-support.js';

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

test('a plain decimal is read in place to the very number Number() reads; anything else is left to the text', () => {
  const plain = ['47.964920044', '-7.825054169', '72.758', '0.1', '0.3', '-0', '.5', '5.', '007', ' 12.5\n', '123456789012345', '1234567890.12345'];
  for (const t of plain) assert.ok(Object.is(plainDecimalIn(`<${t}>`, 1, t.length + 1), Number(t)), t);
  const other = ['', ' ', '.', '-', '1e5', '+5', '1,5', '1.2.3', '12abc', '&#49;', '1234567890123456', '\u00a012', '0x10', '- 5'];
  for (const t of other) assert.equal(plainDecimalIn(t, 0, t.length), undefined, JSON.stringify(t));
  // Random digit strings: whenever the quick reading answers, it agrees with Number().
  const rand = rng(3);
  for (let i = 0; i < 20000; i++) {
    let t = rand() < 0.3 ? '-' : '';
    const n = 1 + Math.floor(rand() * 15);
    const point = Math.floor(rand() * (n + 1));
    for (let j = 0; j < n; j++) t += (j === point ? '.' : '') + Math.floor(rand() * 10);
    const v = plainDecimalIn(t, 0, t.length);
    assert.ok(v === undefined || Object.is(v, Number(t)), t);
  }
});
