// Which colour texts may reach a style: hex codes, rgb()/hsl() with numbers and colour
// names pass; anything that could name a resource or add declarations falls back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { safeColor, trackDrawColor, routeDrawColor, waypointDrawColor } from '../../page/core/colors.js';
import { DEFAULT_WAYPOINT_COLOR, trackColorForId, routeColorForId } from '../../page/core/records.js';

const FALLBACK = '#123456';

test('safe colours pass as they are, trimmed', () => {
  const cases = [
    '#abc', '#abcd', '#A0b1C2', '#a0b1c2ff', 'rgb(1, 2, 3)', 'rgba(1,2,3,0.5)', 'rgb(10% 20% 30% / 50%)',
    'hsl(120, 50%, 40%)', 'hsla(120deg 50% 40% / .3)', 'red', 'RebeccaPurple', 'darkslategrey',
  ];
  for (const c of cases) assert.equal(safeColor(c, FALLBACK), c, c);
  assert.equal(safeColor('  #fff  ', FALLBACK), '#fff');
});

test('anything else gives the fallback', () => {
  const cases = [
    'url(http://tracker.example/x.png)', 'red url(http://tracker.example/x)', 'image-set("a.png" 1x)',
    'var(--x)', 'red; background: url(x)', 'rgb(1,2,3) url(x)', 'rgb(a,b,c)', 'rgb(1,2)', 'expression(alert(1))',
    '#ab', '#abcde', '#ggg', 'notacolour', '', '   ', null, undefined, 42, {}, '#' + 'a'.repeat(100),
    'currentcolor', 'inherit',
  ];
  for (const c of cases) assert.equal(safeColor(c, FALLBACK), FALLBACK, String(c));
});

test('each kind of record falls back to its own default colour, and the record keeps its text', () => {
  const bad = 'url(http://tracker.example/x)';
  const track = { id: 3, color: bad };
  assert.equal(trackDrawColor(track), trackColorForId(3));
  assert.equal(routeDrawColor({ id: 2, color: bad }), routeColorForId(2));
  assert.equal(waypointDrawColor({ color: bad }), DEFAULT_WAYPOINT_COLOR);
  assert.equal(trackDrawColor({ id: 1, color: 'teal' }), 'teal');
  assert.equal(track.color, bad);
});
