// The time and altitude fields of OziExplorer's files against the records' ISO texts and metres.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { altitudeField, altitudeOf, dateField, timeOf } from '../../page/formats/ozi-values.js';

test('date and altitude fields: OziExplorer\'s days and feet against ISO text and metres', () => {
  const dates = [
    // date field, time read
    ['39307.3279977', '2007-08-13T07:52:19Z'], // OziExplorer's seven decimals, 1 ms off
    ['40180.1278356', '2010-01-02T03:04:05Z'],
    ['45413.4169039358', '2024-05-01T10:00:20.500Z'],
    ['0', null], ['0.0000000', null], ['-3', null], ['', null], ['abc', null], ['1e300', null],
  ];
  for (const [field, time] of dates) assert.equal(timeOf(field), time, field);
  // A time written and read again is the same instant; GPSBabel's cut to whole seconds keeps the second.
  for (const time of ['2024-05-01T10:00:00Z', '1999-12-31T23:59:59Z', '2024-02-29T23:59:59.999Z', '2024-05-01T13:00:20.5+03:00']) {
    const field = dateField(time);
    assert.equal(Date.parse(timeOf(field)), Date.parse(time), time);
    assert.equal(Math.floor(Number(field) * 86400), Math.floor(Date.parse(time) / 1000) + 2209161600, time);
  }
  for (const time of [undefined, '', 'вчера', '1800-01-01T00:00:00Z']) assert.equal(dateField(time), '', String(time));

  const heights = [
    // metres, altitude field, metres read
    [120.5, '395.3', 120.487], [0, '0.0', 0], [-3.81, '-12.5', -3.81], [NaN, '-777', null], [null, '-777', null], ['', '-777', null],
  ];
  for (const [ele, field, back] of heights) {
    assert.equal(altitudeField(ele), field, String(ele));
    assert.equal(altitudeOf(field), back, field);
  }
  assert.deepEqual(['1258.8', '-777.0', '', 'x'].map(altitudeOf), [383.682, null, null, null]);
});
