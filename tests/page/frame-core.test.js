// The frame's plain functions: toast look, stored settings, remembered map view,
// status-bar coordinates, the about window's link checks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { toastKind } from '../../page/frame/toast-kind.js';
import { SETTINGS, settingByKey, settingValue, shownText } from '../../page/frame/settings-model.js';
import { parseMapView } from '../../page/frame/mapview.js';
import { statusCoordsText } from '../../page/frame/statusbar.js';
import { siteHref, mailHref, platformName } from '../../page/frame/about.js';

test('toast look from the first characters of the text', () => {
  const cases = [
    ['✓ Сессия восстановлена', undefined, 'success'], ['⚠ x', undefined, 'warning'],
    ['❌ x', undefined, 'error'], ['Ошибка отправки', undefined, 'error'], ['оШиБкА', undefined, 'error'],
    ['✅ Готово', undefined, ''], [' ✓ с пробелом', undefined, ''], ['', undefined, ''], [null, undefined, ''],
    ['x', 'success', 'success'], ['❌ x', 'bogus', 'error'],
  ];
  for (const [msg, type, want] of cases) assert.equal(toastKind(msg, type), want, String(msg));
});

test('stored value of a setting control, with the start value for unusable text', () => {
  const r = settingByKey.defaultRadius;
  const cases = [
    [r, '120', 120], [r, '12.9', 12], [r, '0', 0], [r, '-1', 50], [r, '', 50], [r, 'abc', 50], [r, undefined, 50],
    [settingByKey.radiusOpacity, '35', 35], [settingByKey.radiusOpacity, '', 15],
    [settingByKey.iconSize, '-3', -3], // only the radius refuses negative numbers
    [settingByKey.colorWpt, '#123456', '#123456'], [settingByKey.colorWpt, '  ', '#df7a4a'],
    // A list takes only its own choices, exactly as written.
    [settingByKey.oziEncoding, 'windows-1251', 'windows-1251'], [settingByKey.oziEncoding, ' windows-1251 ', 'windows-1251'],
    [settingByKey.oziEncoding, 'Windows-1251', 'utf-8'], [settingByKey.oziEncoding, 'koi8-r', 'utf-8'], [settingByKey.oziEncoding, '', 'utf-8'],
    // A text is trimmed; an empty one is the start value.
    [settingByKey.gpsdAddress, ' 192.168.1.5:2947 ', '192.168.1.5:2947'], [settingByKey.gpsdAddress, '', 'localhost:2947'],
    [settingByKey.gnssDevice, '/dev/ttyACM0', '/dev/ttyACM0'], [settingByKey.gnssBaud, '9600', '9600'], [settingByKey.gnssBaud, '1200', '4800'],
  ];
  for (const [s, raw, want] of cases) assert.equal(settingValue(s, raw), want, `${s.key} ${raw}`);
  assert.equal(SETTINGS.length, 18);
  assert.deepEqual([shownText(settingByKey.iconSize, 9), shownText(settingByKey.radiusOpacity, 5),
    shownText(settingByKey.liveLabelSize, 4), shownText(settingByKey.colorWpt, '#000000')], ['9px', '5%', '4', null]);
});

test('a remembered map view is used only when it is a readable record', () => {
  const ok = [
    ['{"lat":55.75,"lng":37.62,"zoom":10}', { lat: 55.75, lng: 37.62, zoom: 10 }],
    ['{"lat":-90,"lng":500,"zoom":0}', { lat: -90, lng: 500, zoom: 0 }],
    ['{"lat":1,"lng":2,"zoom":7.6,"extra":true}', { lat: 1, lng: 2, zoom: 8 }],
  ];
  for (const [text, want] of ok) assert.deepEqual(parseMapView(text), want, text);
  const bad = [null, '', 'x', 'null', '[]', '5', '{"lat":"1","lng":2,"zoom":3}', '{"lat":91,"lng":0,"zoom":3}',
    '{"lat":1,"lng":2}', '{"lat":1,"lng":2,"zoom":-1}', '{"lat":1e999,"lng":2,"zoom":3}'];
  for (const text of bad) assert.equal(parseMapView(text), null, String(text));
});

test('status-bar coordinates: hemispheres, carried minutes, wrapped longitudes', () => {
  const cases = [
    [55.75, 37.62, "55°45.000'N  37°37.200'E"],
    [-33.45, -70.65, "33°27.000'S  70°39.000'W"],
    [59.99999999, 29.9999999, "60°0.000'N  30°0.000'E"],
    [10, 370.5, "10°0.000'N  10°30.000'E"],
    [10, -190, "10°0.000'N  170°0.000'E"],
    [0, 180, "0°0.000'N  180°0.000'E"],
  ];
  for (const [lat, lng, want] of cases) assert.equal(statusCoordsText(lat, lng), want, `${lat},${lng}`);
});

test('about window links: only web addresses and plain mail addresses', () => {
  const sites = [
    ['https://kestrune.example/', 'https://kestrune.example/'], ['kestrune.example', 'https://kestrune.example/'],
    ['http://x.example/a?b=1', 'http://x.example/a?b=1'], ['', null], [null, null],
    ['javascript:alert(1)', null], ['data:text/html,x', null], ['mailto:a@b.c', null],
  ];
  for (const [v, want] of sites) assert.equal(siteHref(v), want, String(v));
  const mails = [['team@kestrune.example', 'mailto:team@kestrune.example'], [' a@b.ru ', 'mailto:a@b.ru'],
    ['', null], ['a@b', null], ['<b>x</b>@y.z', null], ['a@b.c?subject=x', null], ['a b@c.d', null], ['почта@пример.рф', 'mailto:почта@пример.рф']];
  for (const [v, want] of mails) assert.equal(mailHref(v), want, String(v));
  assert.deepEqual([platformName({ platform: 'Linux x86_64' }), platformName({ platform: '' }), platformName({})],
    ['Linux x86_64', 'Unknown', 'Unknown']);
});
