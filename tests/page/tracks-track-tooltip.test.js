import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  trackPointTooltipItems, formatTrackPointTooltip, readableTimeMs, formatPointTime,
} from '../../page/tracks/track-tooltip.js';

process.env.TZ = 'Europe/Moscow';

// Three points one degree of latitude apart on one meridian: 111.19 km each.
const track = (data) => ({
  points: [{ lat: 0, lng: 10 }, { lat: 1, lng: 10 }, { lat: 2, lng: 10 }],
  pointsData: data,
});

const lines = (t, i) => trackPointTooltipItems(t, i).map((it) => `${it.label} ${it.value}`);

test('every item of a full GPX point, in order, with units and decimals', () => {
  const full = {
    ele: 152.04, time: '2024-05-01T07:08:09Z', speed: 10, course: 359.96, sat: 7, hdop: 0.96, vdop: 1.04,
    pdop: 1.45, hr: 141, cad: 88, temp: -3.25, power: 230, name: 'WP <1>', desc: 'брод & "камни"',
  };
  assert.deepEqual(lines(track([{}, full, {}]), 1), [
    'Точка #2 из 3', 'Lat: 1.000000', 'Lon: 10.000000', 'Высота: 152.0 м', 'Время: 01.05.2024, 10:08:09',
    'Скорость: 36.0 км/ч', 'Курс: 360.0°', 'Спутники: 7', 'HDOP: 1.0', 'VDOP: 1.0', 'PDOP: 1.4',
    'Пульс: 141 уд/мин', 'Каденс: 88', 'Температура: -3.3°C', 'Мощность: 230 Вт', 'Имя: WP <1>',
    'Описание: брод & "камни"', 'От старта: 111.19 км',
  ]);
});

test('absent, null and non-number fields are left out; the first point has no distance', () => {
  const cases = [
    { name: 'no data list at all', t: { points: [{ lat: 0, lng: 10 }, { lat: 1, lng: 10 }] }, idx: 0, want: ['Точка #1 из 2', 'Lat: 0.000000', 'Lon: 10.000000'] },
    { name: 'data list shorter than the points', t: track([{ ele: 5 }]), idx: 2, want: ['Точка #3 из 3', 'Lat: 2.000000', 'Lon: 10.000000', 'От старта: 222.39 км'] },
    {
      name: 'nulls, NaN, text numbers and empty texts',
      t: track([{ ele: null, speed: NaN, course: '12', sat: undefined, hr: Infinity, name: '', desc: null, time: null }]),
      idx: 0,
      want: ['Точка #1 из 3', 'Lat: 0.000000', 'Lon: 10.000000'],
    },
    { name: 'zero values are values', t: track([{ ele: 0, speed: 0 }]), idx: 0, want: ['Точка #1 из 3', 'Lat: 0.000000', 'Lon: 10.000000', 'Высота: 0.0 м', 'Скорость: 0.0 км/ч'] },
    { name: 'index out of range', t: track([]), idx: 3, want: [] },
  ];
  for (const c of cases) assert.deepEqual(lines(c.t, c.idx), c.want, c.name);
});

test('times: ISO texts are shown as local time, anything else as written', () => {
  const cases = [
    ['2024-05-01T07:08:09Z', '01.05.2024, 10:08:09'],
    ['2024-05-01T07:08:09.500+02:00', '01.05.2024, 08:08:09'],
    ['  2024-12-31T21:00:00Z ', '01.01.2025, 00:00:00'],
    ['вчера вечером', 'вчера вечером'],
    ['5', '5'],
    ['May 1, 2024', 'May 1, 2024'],
    ['2024-13-45T99:00:00Z', '2024-13-45T99:00:00Z'],
  ];
  for (const [text, shown] of cases) assert.equal(formatPointTime(text), shown, text);
  assert.ok(Number.isNaN(readableTimeMs(undefined)));
  assert.equal(readableTimeMs('2024-05-01T00:00:00Z'), Date.UTC(2024, 4, 1));
});

test('markup: labels bold, every text escaped, one line per item', () => {
  const html = formatTrackPointTooltip(track([{ name: '<img src=x onerror=alert(1)>', desc: 'a & b' }]), 0);
  assert.ok(!html.includes('<img'), html);
  assert.ok(html.includes('<b>Имя:</b> &lt;img src=x onerror=alert(1)&gt;'), html);
  assert.ok(html.includes('<b>Описание:</b> a &amp; b'), html);
  assert.ok(html.startsWith('<div class="track-point-tip"><b>Точка #1</b> из 3<br><b>Lat:</b> 0.000000<br>'), html);
  assert.equal(html.split('<br>').length, 5);
});
