// The streaming GPX reader against the same rules asked of a full DOM, on generated files:
// every kind in every order, fields missing, repeated, nested in other elements or written
// with entities, CDATA and comments, prefixes and odd attribute quoting.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseGpx, timeMs } from '../../page/formats/gpx-read.js';
import { referenceGpx } from './gpx-reference.js';
import { rng } from './formats-support.js';

function generator(seed) {
  const rand = rng(seed);
  const pick = (xs) => xs[Math.floor(rand() * xs.length)];
  const some = (n, make) => Array.from({ length: Math.floor(rand() * (n + 1)) }, make).join('');
  const prefix = rand() < 0.3 ? 'g:' : '';
  const el = (name, body, attrs = '') => `<${prefix}${name}${attrs}>${body}</${prefix}${name}>`;
  const words = ['КП 1', 'A &amp; B', '&lt;x&gt;', '&#1055;&#x41f;', '<![CDATA[raw <b>]]>', 'a<!-- c -->b', ' spaced ', '', '12.5', '-3', 'abc', '7e2'];
  const textOf = () => some(2, () => pick(words));
  const number = () => pick(['55.75', ' 37.6 ', '-0.5', '1e1', '12abc', 'x', '', '+3', '0x10', '.5']);
  const time = () => pick(['2024-05-01T10:00:00Z', '2024-05-01T10:00:05Z', '2024-05-01T10:00:05.250Z', '2024-02-30T10:00:00Z', 'bad', '']);
  const quote = (v) => (rand() < 0.5 ? `"${v}"` : `'${v}'`);
  const position = () => {
    const lat = rand() < 0.9 ? (rand() * 180 - 90).toFixed(6) : pick(['', 'x', '1e999', '5.5.5']);
    const lon = rand() < 0.9 ? (rand() * 360 - 180).toFixed(6) : pick(['', 'y']);
    const parts = [];
    if (rand() < 0.95) parts.push(`lat${rand() < 0.2 ? ' = ' : '='}${quote(lat)}`);
    if (rand() < 0.95) parts.push(`lon=${quote(lon)}`);
    if (rand() < 0.2) parts.push('other="1"');
    if (rand() < 0.5) parts.reverse();
    return parts.length ? ' ' + parts.join(rand() < 0.2 ? '\n  ' : ' ') : '';
  };
  const stray = () => pick(['', '', '<!-- note -->', '<?pi x?>', el('link', el('text', 'link name')), el('constructor', '1'), el('__proto__', '2'), el('name', 'stray')]);
  const wptExtensions = () => el('extensions', some(3, () => pick([
    el('color', pick(['#ff0000', '#00FF00', 'red', '#12345'])),
    el('radius', pick(['0', '150', 'x', ''])),
    el('WaypointExtension', el('Proximity', pick(['0', '250', '-5']))),
    el('Proximity', pick(['100', 'x'])),
    stray(),
  ])));
  const waypoint = () => el('wpt', some(5, () => pick([
    el('name', textOf()), el('desc', textOf()), el('sym', pick(['Flag, Red', 'Flag, Blue', 'Summit', 'unknown', ''])),
    el('ele', number()), el('time', time()), el('cmt', el('time', 'deep time')),
    wptExtensions(), el('cmt', el('name', 'deep name')), stray(),
  ])), position());
  const pointExtensions = () => el('extensions', some(3, () => pick([
    el('TrackPointExtension', some(3, () => pick([el('hr', pick(['120', '121.7', 'x'])), el('cad', '80'), el('atemp', '21.5'), el('speed', '3.5'), el('course', '90')]))),
    el('power', '250'), el('hr', '99'), el('speed', '9'), stray(),
  ])));
  const trackPoint = () => el('trkpt', some(6, () => pick([
    el('ele', number()), el('time', time()), el('speed', number()), el('course', number()), el('sat', pick(['7', '7.9', 'x'])),
    el('hdop', number()), el('name', textOf()), el('desc', textOf()), pointExtensions(), stray(),
    // Leaves that mean something elsewhere: a colour, and empty kinds of record.
    el('color', '#abcdef'), el('wpt', ''), el('rtept', 'x'), el('trk', ''),
  ])), position());
  const track = () => el('trk', some(4, () => pick([
    el('name', textOf()),
    el('extensions', el('TrackExtension', el('color', pick(['#0000ff', 'Blue', ''])))),
    el('trkseg', some(6, trackPoint)), el('trkseg', some(3, trackPoint)), stray(),
    // Points where other records are open around them: inside a waypoint, inside the
    // track's own extensions.
    el('wpt', some(2, trackPoint), position()), el('extensions', some(2, trackPoint)),
  ])));
  const routePoint = () => el('rtept', some(2, () => pick([el('name', textOf()), el('ele', '1'), stray()])), position());
  const route = () => el('rte', some(4, () => pick([el('name', textOf()), routePoint(), routePoint(), stray()])));
  return () => {
    const body = some(6, () => pick([waypoint(), track(), route(), el('metadata', el('name', 'meta')), stray()]));
    const ns = prefix ? ' xmlns:g="http://www.topografix.com/GPX/1/1"' : ' xmlns="http://www.topografix.com/GPX/1/1"';
    return `<?xml version="1.0" encoding="UTF-8"?>\n<${prefix}gpx version="1.1"${ns}>${body}</${prefix}gpx>`;
  };
}

test('the streaming reader gives what the rules give over a full DOM', () => {
  let compared = 0;
  for (let seed = 1; seed <= 400; seed++) {
    const text = generator(seed)();
    const options = seed % 3 === 0 ? { defaultColor: '#123456', defaultRadius: 42 } : {};
    const want = referenceGpx(text, options);
    assert.ok(want, `seed ${seed}: the generated file is well-formed`);
    assert.deepEqual(parseGpx(text, options), want, `seed ${seed}\n${text}`);
    compared += want.waypoints.length + want.tracks.length + want.routes.length;
  }
  assert.ok(compared > 200, `enough records compared (${compared})`);
});

test('point times: the quick form agrees with Date.parse, the rest goes to it', () => {
  const times = [
    '2024-05-01T10:00:00Z', '2024-05-01T10:00:05.250Z', '1999-12-31T23:59:59Z', '2024-02-28T00:00:00Z',
    '2024-02-29T12:00:00Z', '2023-02-29T12:00:00Z', '2024-04-31T00:00:00Z', '2024-05-01T24:00:00Z', '2024-13-01T00:00:00Z',
    '2024-05-01T10:60:00Z', '0099-01-01T00:00:00Z', '2024-05-01T10:00:00+03:00', '2024-05-01T10:00:00', '2024-05-01T10:00:00.5Z',
    '2024-05-01 10:00:00Z', '2024-05-0xT10:00:00Z', '', 'bad',
  ];
  for (const t of times) assert.ok(Object.is(timeMs(t), Date.parse(t)), t);
});
