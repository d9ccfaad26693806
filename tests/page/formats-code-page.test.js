// OziExplorer files in Windows-1251: the encoder's table against the code page, and the
// files our writers give read by gpsbabel in that code page and by our own readers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DOMParser } from '@xmldom/xmldom';
import { encodeFileText, encodeCyrillic } from '../../page/core/code-page.js';
import { writeWpt, parseWpt, writePlt, parsePlt, writeRte, parseRte } from '../../page/formats/ozi.js';
import { decodeFileText } from '../../page/formats/file-text.js';
import { tempDir, run } from './formats-support.js';

const hex = (bytes) => Buffer.from(bytes).toString('hex');

test('Windows-1251: every byte of the code page comes back as itself; what it lacks is "?"', () => {
  const all = Uint8Array.from({ length: 256 }, (_, b) => b);
  const text = new TextDecoder('windows-1251').decode(all);
  assert.equal(hex(encodeCyrillic(text)), hex(all));
  const cases = [
    ['Брод', 'c1f0eee4'], ['Ёё№', 'a8b8b9'], ['КП-1, "a"', 'cacf2d312c20226122'],
    ['Zürich', '5a3f72696368'], // ü is Western: not in the code page
    ['🚩 x', '3f2078'], // one "?" for the whole emoji, not one per half
    ['中', '3f'], ['\r\n', '0d0a'], ['', ''],
  ];
  for (const [s, want] of cases) assert.equal(hex(encodeFileText(s, 'windows-1251')), want, s);
  assert.equal(hex(encodeFileText('Брод', 'utf-8')), hex(Buffer.from('Брод', 'utf8')));
});

// gpsbabel's OziExplorer reader splits at every comma and knows no quoting; the names hold none.
const data = {
  waypoints: [
    { num: 1, name: 'Брод ёлки', desc: 'Объезд слева', color: '#ff0000', radius: 30, lat: 55.123456, lng: 37.654321 },
    { num: 2, name: 'Zürich №2', desc: '', color: '', radius: 0, lat: 47.37, lng: 8.54 },
  ],
  tracks: [{ name: 'Трек утро', color: '#00ff00', points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.2, lng: 37.2 }], pointsData: [{}, {}] }],
  routes: [{ name: 'Маршрут Ё', points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.4, lng: 37.4 }], labels: ['Старт', 'Финиш'] }],
};
const names = {
  waypoints: ['Брод ёлки', 'Z?rich №2'], tracks: ['Трек утро'], routes: ['Маршрут Ё'], labels: ['Старт', 'Финиш'],
};
const files = () => ({
  'points.wpt': encodeFileText(writeWpt(data.waypoints), 'windows-1251'),
  'track.plt': encodeFileText(writePlt(data.tracks[0]), 'windows-1251'),
  'route.rte': encodeFileText(writeRte(data.routes), 'windows-1251'),
});

test('gpsbabel reads our Windows-1251 WPT, PLT and RTE with their exact names', () => {
  const dir = tempDir();
  const texts = (doc, parent, child) => [...doc.getElementsByTagName(parent)].map((e) => e.getElementsByTagName(child)[0]?.textContent);
  const read = {};
  for (const [name, bytes] of Object.entries(files())) {
    const src = path.join(dir, name);
    fs.writeFileSync(src, bytes);
    const out = run('gpsbabel', ['-i', 'ozi,codec=windows-1251', '-f', src, '-o', 'gpx', '-F', '-']).stdout;
    read[name] = new DOMParser().parseFromString(out, 'text/xml');
  }
  assert.deepEqual(texts(read['points.wpt'], 'wpt', 'name'), names.waypoints);
  assert.deepEqual(texts(read['points.wpt'], 'wpt', 'desc')[0], 'Объезд слева');
  assert.deepEqual(texts(read['track.plt'], 'trk', 'name'), names.tracks);
  assert.deepEqual(texts(read['route.rte'], 'rte', 'name'), names.routes);
  assert.deepEqual(texts(read['route.rte'], 'rtept', 'name'), names.labels);
});

test('our readers take a Windows-1251 file we wrote back with its names', () => {
  const f = files();
  const text = (name) => decodeFileText(f[name], name);
  assert.deepEqual(parseWpt(text('points.wpt')).waypoints.map((w) => w.name), names.waypoints);
  assert.deepEqual(parsePlt(text('track.plt'), 'track.plt').tracks.map((t) => t.name), names.tracks);
  const routes = parseRte(text('route.rte')).routes;
  assert.deepEqual([routes.map((r) => r.name), routes[0].labels], [names.routes, names.labels]);
});
