// Monitoring without the DOM: colour by status and age, marker sizes, the name cut,
// the panel's order and counts, the pop-up's dashes, the answer's check and the address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  liveMarkerColor, liveMarkerSizes, markerName, sortDevices, headerText, popupLines, rowMetaText,
  answerDevices, deviceIdentity, hasPosition, isOnline, isOffline, liveDevicesUrl, markerSpeedText, panelSpeedText,
  shownDevices, moreText, LIVE_SHOWN_MAX,
} from '../../page/live/live-core.js';

const NOW = Date.parse('2024-05-01T10:00:00Z');
const ago = (ms) => new Date(NOW - ms).toISOString();
const MIN = 60000;

test('colour: online is green whatever the age; otherwise by the age of the last report', () => {
  const cases = [
    [{ status: 'online', lastUpdate: ago(3 * 60 * MIN) }, '#22C55E', 'online but three hours old'],
    [{ status: 'online' }, '#22C55E', 'online without a time'],
    [{ status: 'offline', lastUpdate: ago(2 * MIN) }, '#FFD600', '2 min'],
    [{ status: 'offline', lastUpdate: ago(5 * MIN) }, '#FFD600', 'exactly 5 min'],
    [{ status: 'offline', lastUpdate: ago(10 * MIN) }, '#FF9800', '10 min, not online'],
    [{ lastUpdate: ago(30 * MIN) }, '#FF9800', 'exactly 30 min'],
    [{ lastUpdate: ago(31 * MIN) }, '#888888', 'older than 30 min'],
    [{ status: 'offline' }, '#888888', 'no time'],
    [{ lastUpdate: 'вчера' }, '#888888', 'an unreadable time'],
  ];
  for (const [device, colour, why] of cases) assert.equal(liveMarkerColor(device, NOW), colour, why);
});

test('sizes at 1, 3 and 10; a value that is not a number counts as 3', () => {
  const cases = [
    [1, 1, { diamond: 11, star: 5, label: 8, speedLabel: 8, width: 100, height: 39, anchor: [50, 9.5] }],
    [3, 3, { diamond: 17, star: 7, label: 11, speedLabel: 9, width: 100, height: 48, anchor: [50, 12.5] }],
    [10, 10, { diamond: 38, star: 17, label: 19, speedLabel: 17, width: 100, height: 77, anchor: [50, 23] }],
    ['x', undefined, { diamond: 17, star: 7, label: 11, speedLabel: 9, width: 100, height: 48, anchor: [50, 12.5] }],
  ];
  for (const [s, l, want] of cases) assert.deepEqual(liveMarkerSizes(s, l), want, `s=${s} l=${l}`);
  assert.equal(liveMarkerSizes(40, 3).width, 136, 'a diamond wider than the box widens it');
});

test('marker name: longer than 14 characters is cut to 13 and "…"', () => {
  assert.equal(markerName('Экипаж 12 Ивановы'), 'Экипаж 12 Ива…');
  assert.equal(markerName('abcdefghijklmnopqrst'), 'abcdefghijklm…');
  assert.equal(markerName('abcdefghijklmn'), 'abcdefghijklmn', '14 stay whole');
  assert.equal(markerName('🚙🚙🚙🚙🚙🚙🚙🚙🚙🚙🚙🚙🚙🚙🚙'), '🚙'.repeat(13) + '…', 'cut by characters, not code units');
  assert.equal(markerName(undefined), '');
});

test('panel order: online first, then by name; no time belongs to the rest; counts in the header', () => {
  const devices = [
    { name: 'Борис', lastUpdate: ago(5000) },
    { name: 'Яна', lastUpdate: ago(5 * MIN) },
    { name: 'Анна', lastUpdate: ago(40000) },
    { name: 'Вера', lastUpdate: ago(1000) },
    { name: 'Глеб' },
    { lastUpdate: ago(2000) },
  ];
  assert.deepEqual(sortDevices(devices, NOW).map((d) => d.name ?? null), [null, 'Борис', 'Вера', 'Анна', 'Глеб', 'Яна']);
  assert.equal(headerText(devices, NOW), 'Участники (3/6)');
  assert.deepEqual(devices.map((d) => isOffline(d, NOW)), [false, true, true, false, false, false]);
});

test('online while the last report is younger than 30 s, faded once older; exactly 30 s is neither', () => {
  for (const [age, online, offline] of [[29999, true, false], [30000, false, false], [30001, false, true]]) {
    const d = { name: 'Борис', lastUpdate: ago(age) };
    assert.deepEqual([isOnline(d, NOW), isOffline(d, NOW)], [online, offline], `${age} ms`);
  }
  assert.equal(headerText([{ lastUpdate: ago(30000) }, { lastUpdate: ago(29999) }], NOW), 'Участники (1/2)');
});

test('a crowd: the first 2,000 with a position in the panel order are shown, the rest counted', () => {
  const crowd = Array.from({ length: LIVE_SHOWN_MAX + 5 }, (_, i) => ({
    name: `Экипаж ${String(i).padStart(4, '0')}`, lat: 55.7, lon: 37.5, lastUpdate: ago(i < 10 ? 1000 : 60000),
  }));
  const late = { name: 'Аист', lat: 55.7, lon: 37.5, lastUpdate: ago(1000) };
  const placeless = Array.from({ length: 50 }, () => ({ name: 'Без места', lat: 0, lon: 37.5, lastUpdate: ago(1000) }));
  const { shown, hidden } = shownDevices([...crowd.slice().reverse(), ...placeless, late], NOW);
  assert.equal(shown.length, LIVE_SHOWN_MAX);
  assert.equal(hidden, 6, 'devices without a position are neither shown nor counted');
  assert.deepEqual(shown.slice(0, 3).map((d) => d.name), ['Аист', 'Экипаж 0000', 'Экипаж 0001'], 'online first');
  assert.equal(shown.at(-1).name, 'Экипаж 1998');
  assert.deepEqual(shownDevices(crowd.slice(0, 3), NOW).hidden, 0);
  assert.deepEqual([moreText(0), moreText(6)], ['', '… и ещё 6']);
});

test('texts: pop-up dashes, the row meta line and the speeds', () => {
  const full = { name: 'Анна', speed: 61.6, altitude: 142.4, battery: 87, lastUpdate: '2024-05-01T10:01:02', lat: 55.123456, lon: 37.5 };
  assert.deepEqual(popupLines(full), {
    name: 'Анна', motion: '🏎 62 км/ч · 📡 142 м', state: '🔋 87% · 🕐 10:01:02', coords: '55.12346, 37.50000',
  });
  assert.deepEqual(popupLines({ speed: 0, altitude: 0, lat: 1, lon: 2 }), {
    name: '', motion: '🏎 — · 📡 —', state: '🔋 — · 🕐 —', coords: '1.00000, 2.00000',
  });
  assert.equal(rowMetaText(full), '10:01 · 🔋87%');
  assert.equal(rowMetaText({ battery: 0 }), '🔋0%');
  assert.equal(rowMetaText({}), '');
  assert.deepEqual([1.4, 1.6, 0, undefined].map((speed) => markerSpeedText({ speed })), [null, '2 км/ч', null, null]);
  assert.deepEqual([1.4, 0, undefined].map((speed) => panelSpeedText({ speed })), ['1 км/ч', null, null]);
});

test('speed: a device offline (report older than 30 s) shows none, whatever it last reported', () => {
  const cases = [
    // record, marker line, row text
    [{ speed: 62, status: 'online', lastUpdate: ago(29000) }, '62 км/ч', '62 км/ч'],
    [{ speed: 62, status: 'online', lastUpdate: ago(31000) }, null, '—'],
    [{ speed: 62, lastUpdate: ago(10 * MIN) }, null, '—'],
    [{ speed: 0, lastUpdate: ago(10 * MIN) }, null, '—'],
    [{ speed: 62 }, '62 км/ч', '62 км/ч'],
  ];
  for (const [d, marker, row] of cases) {
    assert.deepEqual([markerSpeedText(d, NOW), panelSpeedText(d, NOW)], [marker, row], JSON.stringify(d));
  }
});

test('answers, identities and positions', () => {
  for (const bad of [null, 'x', [], { ok: false, devices: [] }, { ok: 'true', devices: [] }, { ok: true }, { ok: true, devices: {} }]) {
    assert.equal(answerDevices(bad), null, JSON.stringify(bad));
  }
  assert.deepEqual(answerDevices({ ok: true, devices: [{ name: 'a' }, null, 5, []] }), [{ name: 'a' }]);
  assert.equal(deviceIdentity({ deviceId: 7, name: 'x' }), '7');
  assert.equal(deviceIdentity({ name: 'x' }), 'x');
  const where = [[55, 37, true], [0, 37, false], [55, 0, false], [undefined, 37, false], ['55', 37, false], [NaN, 37, false], [95, 37, false]];
  for (const [lat, lon, shown] of where) assert.equal(hasPosition({ lat, lon }), shown, `${lat},${lon}`);
});

test('the device list address: appended to the server, its key kept, nothing usable gives none', () => {
  const cases = [
    ['http://mon.example.org:9222', 'http://mon.example.org:9222/api/live2/devices'],
    ['http://mon.example.org:9222/', 'http://mon.example.org:9222/api/live2/devices'],
    ['http://mon.example.org:9222/?key=s%20e', 'http://mon.example.org:9222/api/live2/devices?key=s%20e'],
    ['http://127.0.0.1:5/relay/api/live2/devices?key=k', 'http://127.0.0.1:5/relay/api/live2/devices?key=k'],
    ['', null], ['   ', null], [undefined, null], ['mon.example.org', null], ['ftp://mon.example.org', null],
  ];
  for (const [configured, url] of cases) assert.equal(liveDevicesUrl(configured), url, String(configured));
});
