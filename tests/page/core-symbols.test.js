import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  garminSymbolMap, garminToEmoji, displayIcon, isSymbolName, DEFAULT_ICON, BULK_ICONS, PROPERTY_ICON_GROUPS,
} from '../../page/core/symbols.js';

const codePoints = (s) => [...s].map((c) => c.codePointAt(0));
const isSingleCodePoint = (s) => codePoints(s).length === 1 && !/[\uFE0E\uFE0F\u200D]/.test(s);

test('symbol table: 79 lower-case names onto 49 single-code-point emoji', () => {
  const names = Object.keys(garminSymbolMap);
  assert.equal(names.length, 79);
  assert.equal(new Set(Object.values(garminSymbolMap)).size, 49);
  for (const [name, emoji] of Object.entries(garminSymbolMap)) {
    assert.equal(name, name.toLowerCase().trim(), `key ${name}`);
    assert.ok(isSingleCodePoint(emoji), `${name} -> ${codePoints(emoji).map((c) => c.toString(16))}`);
    assert.ok(emoji.length <= 2, `${name}: an emoji must never count as a symbol name`);
  }
  // Code points checked one by one for entries whose look-alikes carry variation selectors.
  const exact = [
    ['flag, green', 0x1f7e2], ['flag', 0x1f6a9], ['campground', 0x26fa], ['parking', 0x1f17f],
    ['restaurant', 0x1f37d], ['danger', 0x26a0], ['skull and crossbones', 0x2620], ['crossing', 0x2716],
    ['summit', 0x1f3d4], ['cemetery', 0x26b0], ['motorcycle', 0x1f3cd], ['information', 0x2139],
    ['navaid, amber', 0x1f4e1], ['diamond, blue', 0x1f537], ['triangle, green', 0x1f53a],
    ['finish', 0x1f3c1], ['stop', 0x1f6d1], ['dot', 0x2b24], ['trailhead', 0x1f97e], ['hunting area', 0x1f98c],
  ];
  for (const [name, cp] of exact) assert.deepEqual(codePoints(garminSymbolMap[name]), [cp], name);
});

test('garminToEmoji: case and blanks ignored, unknown names unchanged, empty gives ⬤', () => {
  const cases = [
    ['  FLAG, GREEN  ', '🟢'],
    ['FLAG', '🚩'],
    ['Flag, Red', '🔴'],
    ['\tpark\n', '🌳'],
    ['Pin, Blue', '📍'],
    ['Default', '⬤'],
    ['  Unknown Thing ', '  Unknown Thing '],
    ['flag,green', 'flag,green'],
    ['', '⬤'],
    [null, '⬤'],
    [undefined, '⬤'],
    ['🔵', '🔵'],
  ];
  for (const [input, expected] of cases) assert.equal(garminToEmoji(input), expected, JSON.stringify(input));
  assert.equal(garminToEmoji('toString'), 'toString', 'object prototype names are not symbols');
  assert.equal(DEFAULT_ICON, '\u2B24');
});

test('displayIcon maps only texts longer than two code units', () => {
  const cases = [
    ['flag, red', '🔴'],
    ['xyz', 'xyz'],
    ['🏁', '🏁'],
    ['⬤', '⬤'],
    ['ab', 'ab'],
    ['', '⬤'],
    [undefined, '⬤'],
  ];
  for (const [icon, expected] of cases) assert.equal(displayIcon(icon), expected, JSON.stringify(icon));
  assert.equal(isSymbolName('🚗'), false);
  assert.equal(isSymbolName('car'), true);
});

test('icon pickers: twenty bulk icons, forty cells in four groups, none taken for a name', () => {
  assert.equal(BULK_ICONS.length, 20);
  assert.deepEqual(PROPERTY_ICON_GROUPS.map((g) => [g.title, g.icons.length]), [
    ['Основные', 10], ['Навигация', 10], ['Объекты', 10], ['Транспорт и природа', 10],
  ]);
  const cells = PROPERTY_ICON_GROUPS.flatMap((g) => g.icons);
  assert.equal(new Set(cells.map((c) => c.symbol)).size, 40);
  for (const { symbol } of [...BULK_ICONS, ...cells]) {
    assert.ok(isSingleCodePoint(symbol), `${symbol} ${codePoints(symbol).map((c) => c.toString(16))}`);
    assert.equal(isSymbolName(symbol), false);
  }
  assert.deepEqual(BULK_ICONS.map((i) => i.symbol + ' ' + i.label).slice(0, 3), ['⬤ Кружок', '◆ Ромб', '▲ Треугольник']);
  assert.equal(BULK_ICONS[19].symbol + ' ' + BULK_ICONS[19].label, '🔥 Костёр');
  // Every bulk icon is also a properties cell, so the properties window can show it selected.
  const cellSymbols = new Set(cells.map((c) => c.symbol));
  for (const { symbol } of BULK_ICONS) assert.ok(cellSymbols.has(symbol), symbol);
});
