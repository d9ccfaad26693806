// Bytes of files to text: the encoding a GPX declares, UTF-8 or an 8-bit code page told by
// the bytes for OziExplorer files; checked against files that gpsbabel and xmllint encode.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { decodeFileText, guessCodePage, wellFormedText } from '../../page/formats/file-text.js';
import { parseGpx } from '../../page/formats/gpx-read.js';
import { writeDataGpx } from '../../page/formats/gpx-write.js';
import { parseWpt, parsePlt, parseRte } from '../../page/formats/ozi.js';
import { tempDir, run, encode8 } from './formats-support.js';

const utf8 = (text) => new TextEncoder().encode(text);
const utf16 = (text, bigEndian) => {
  const out = new Uint8Array(text.length * 2);
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    out[2 * i + (bigEndian ? 1 : 0)] = c & 0xff;
    out[2 * i + (bigEndian ? 0 : 1)] = c >> 8;
  }
  return out;
};

const gpxWith = (encoding, name) => `<?xml version="1.0" encoding="${encoding}"?>\n<gpx><wpt lat="1" lon="2"><name>${name}</name></wpt></gpx>`;

test('decodeFileText: each kind of file gives its text', () => {
  const cyr = 'Брод у моста, КП1';
  const cases = [
    // name, bytes, text expected
    ['a.wpt', utf8(cyr), cyr],
    ['a.wpt', encode8(cyr, 'windows-1251'), cyr],
    ['a.plt', encode8('Vézelay / Cuncy-lès-Varzy', 'windows-1252'), 'Vézelay / Cuncy-lès-Varzy'],
    ['a.rte', encode8('Ёлки-палки, ёж', 'windows-1251'), 'Ёлки-палки, ёж'],
    ['a.rte', Uint8Array.of(0xef, 0xbb, 0xbf, ...utf8('R,0,Путь')), '\uFEFFR,0,Путь'],
    ['a.wpt', Uint8Array.of(0xff, 0xfe, ...utf16('Брод', false)), '\uFEFFБрод'],
    ['a.gpx', encode8(gpxWith('windows-1251', 'Брод'), 'windows-1251'), gpxWith('UTF-8', 'Брод')],
    ['a.GPX', encode8(gpxWith('KOI8-R', 'Брод'), 'koi8-r'), gpxWith('UTF-8', 'Брод')],
    ['a.gpx', encode8(gpxWith('ISO-8859-1', 'Zürich'), 'windows-1252'), gpxWith('UTF-8', 'Zürich')],
    ['a.gpx', utf8(gpxWith('utf-8', 'Брод')), gpxWith('utf-8', 'Брод')],
    ['a.gpx', Uint8Array.of(0xff, 0xfe, ...utf16(gpxWith('UTF-16', 'Брод'), false)), '\uFEFF' + gpxWith('UTF-8', 'Брод')],
    ['a.gpx', Uint8Array.of(0xfe, 0xff, ...utf16(gpxWith('UTF-16', 'Брод'), true)), '\uFEFF' + gpxWith('UTF-8', 'Брод')],
    ['a.gpx', utf16(gpxWith('UTF-16', 'Брод'), false), gpxWith('UTF-8', 'Брод')],
    // No declaration, or one naming UTF-8 over bytes that are not UTF-8: read as 8-bit text.
    ['a.gpx', encode8('<gpx><wpt lat="1" lon="2"><name>Брод</name></wpt></gpx>', 'windows-1251'), '<gpx><wpt lat="1" lon="2"><name>Брод</name></wpt></gpx>'],
    ['a.gpx', encode8(gpxWith('UTF-8', 'Брод'), 'windows-1251'), gpxWith('UTF-8', 'Брод')],
    // A label that names no encoding known here: UTF-8, and the declaration says so.
    ['a.gpx', utf8(gpxWith('x-unknown', 'Брод')), gpxWith('UTF-8', 'Брод')],
  ];
  for (const [name, bytes, expected] of cases) {
    assert.equal(decodeFileText(bytes, name), expected, `${name}: ${expected}`);
    assert.equal(decodeFileText(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length), name), expected, 'an ArrayBuffer too');
  }
  assert.equal(parseGpx(decodeFileText(encode8(gpxWith('windows-1251', 'Брод'), 'windows-1251'), 'x.gpx')).waypoints[0].name, 'Брод');
});

test('guessCodePage: Cyrillic words are runs of high bytes, Western ones touch Latin letters', () => {
  const cases = [
    ['Брод у моста', 'windows-1251'],
    ['КП1,КП2,Старт', 'windows-1251'],
    ['Vézelay', 'windows-1252'],
    ['Zürich, Müßig, Ærø', 'windows-1252'],
    ['Café à Paris', 'windows-1252'], // "à" alone counts for neither
    ['Дорога на Zurich и обратно', 'windows-1251'],
    ['я', 'windows-1251'], // nothing to go on: Cyrillic
  ];
  for (const [text, label] of cases) assert.equal(guessCodePage(encode8(text, label)), label, text);
});

test('wellFormedText drops half characters and keeps whole ones', () => {
  assert.equal(wellFormedText('a\uD83Db\uDE00c😀'), 'abc😀');
  assert.equal(wellFormedText(null), '');
});

// ---- real peers ----

/** The output bytes of a peer program. */
function peerBytes(cmd, args) {
  const r = spawnSync(cmd, args, { maxBuffer: 64 * 1024 * 1024 });
  assert.equal(r.status, 0, String(r.stderr));
  return new Uint8Array(r.stdout);
}

const cyrillic = {
  waypoints: [
    { name: 'Брод у моста', desc: 'Объезд справа ёлки', color: '#ff0000', radius: 30, lat: 55.123456, lng: 37.654321 },
    { name: 'Щучье озеро', desc: 'Ночёвка', color: '', radius: 50, lat: 56.5, lng: 38.25 },
  ],
  tracks: [{ name: 'Трек утро', points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.2, lng: 37.2 }, { lat: 55.3, lng: 37.3 }] }],
  routes: [{ name: 'Маршрут Юг', points: [{ lat: 55.1, lng: 37.1 }, { lat: 55.4, lng: 37.4 }], labels: ['Старт', 'Финиш'] }],
};

/** gpsbabel's OziExplorer files of a GPX source in a code page, as text: { wpt, plt, rte }. */
function babelOzi(dir, gpxText, codec, kinds = ['wpt', 'plt', 'rte']) {
  const src = path.join(dir, `src-${codec}.gpx`);
  fs.writeFileSync(src, gpxText);
  const out = {};
  for (const ext of kinds) {
    const file = path.join(dir, `out-${codec}.${ext}`);
    run('gpsbabel', ['-i', 'gpx', '-f', src, '-o', `ozi,codec=${codec}`, '-F', file]);
    const bytes = fs.readFileSync(file);
    assert.throws(() => new TextDecoder('utf-8', { fatal: true }).decode(bytes), `${ext}: the peer wrote 8-bit bytes`);
    out[ext] = decodeFileText(bytes, file);
  }
  return out;
}

test('gpsbabel writes Cyrillic WPT, PLT and RTE in Windows-1251: names and descriptions exact', () => {
  const got = babelOzi(tempDir(), writeDataGpx(cyrillic.waypoints, cyrillic.tracks, cyrillic.routes), 'windows-1251');
  assert.deepEqual(parseWpt(got.wpt).waypoints.map((w) => [w.name, w.desc, w.lat, w.lng]),
    cyrillic.waypoints.map((w) => [w.name, w.desc, w.lat, w.lng]));
  assert.deepEqual(parsePlt(got.plt, 'x.plt').tracks.map((t) => [t.name, t.points]), [['Трек утро', cyrillic.tracks[0].points]]);
  assert.deepEqual(parseRte(got.rte).routes.map((r) => [r.name, r.labels]), [['Маршрут Юг', ['Старт', 'Финиш']]]);
});

test('gpsbabel writes a Western track in Windows-1252: "Vézelay" exact', () => {
  const tracks = [{ name: 'Vézelay / Cuncy-lès-Varzy', points: [{ lat: 47.466222, lng: 3.747318 }, { lat: 47.46615, lng: 3.747233 }] }];
  const got = babelOzi(tempDir(), writeDataGpx([], tracks, []), 'windows-1252', ['plt']);
  assert.deepEqual(parsePlt(got.plt, 'x.plt').tracks.map((t) => t.name), ['Vézelay / Cuncy-lès-Varzy']);
});

test('xmllint re-encodes a GPX in windows-1251, KOI8-R and UTF-16: each reads with its names', () => {
  const dir = tempDir();
  const src = path.join(dir, 'src.gpx');
  fs.writeFileSync(src, writeDataGpx(cyrillic.waypoints, cyrillic.tracks, cyrillic.routes));
  const expected = parseGpx(fs.readFileSync(src, 'utf8'));
  for (const encoding of ['windows-1251', 'KOI8-R', 'UTF-16']) {
    const text = decodeFileText(peerBytes('xmllint', ['--encode', encoding, src]), 'file.gpx');
    assert.match(text, /^\uFEFF?<\?xml version="1.0" encoding="UTF-8"\?>/, encoding);
    assert.deepEqual(parseGpx(text), expected, encoding);
  }
});

