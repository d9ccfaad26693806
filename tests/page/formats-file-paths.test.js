import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  acceptedExtensions, fileExtension, splitPath, openStartFolder, openDialogOptions,
  saveFilterName, saveDialogOptions, downloadDataUrl, bytesDataUrl,
} from '../../page/formats/file-paths.js';

test('accepted extensions: split, trimmed, one dot off, lower case, each once, empties dropped', () => {
  const cases = [
    ['.gpx,.GPX', ['gpx']],
    ['.plt,.gpx,.PLT,.Gpx', ['plt', 'gpx']],
    [' .plt ', ['plt']],
    ['.xml,.XML', ['xml']],
    ['..wpt, ,rte,', ['.wpt', 'rte']],
    ['', []],
    [null, []],
  ];
  for (const [accept, exts] of cases) assert.deepEqual(acceptedExtensions(accept), exts, String(accept));
});

test('file extension and path split', () => {
  const ext = [
    ['Track.GPX', 'gpx'], ['notes.txt', 'txt'], ['a.b.Plt', 'plt'], ['README', 'readme'],
    ['Трек без точки', 'трек без точки'], ['.hidden', 'hidden'], ['ends.', ''], ['', ''],
  ];
  for (const [name, e] of ext) assert.equal(fileExtension(name), e, name);
  const paths = [
    ['/home/u/Documents/Kestrune/gpx/a.gpx', '/home/u/Documents/Kestrune/gpx', 'a.gpx'],
    ['C:\\Users\\u\\gpx\\трек.gpx', 'C:\\Users\\u\\gpx', 'трек.gpx'],
    ['/mixed\\dir/sub\\f.plt', '/mixed\\dir/sub', 'f.plt'],
    ['/a.gpx', '', 'a.gpx'],
    ['bare.gpx', '', 'bare.gpx'],
  ];
  for (const [p, folder, name] of paths) assert.deepEqual(splitPath(p), { folder, name }, p);
});

test('open dialog: remembered folder wins, else the working subfolder by the first extension', () => {
  const work = '/home/u/Documents/Kestrune';
  const cases = [
    [null, work, ['plt'], `${work}/tracks`],
    [null, work, ['gpx'], `${work}/gpx`],
    [null, work, ['wpt'], `${work}/waypoints`],
    [null, work, ['rte'], `${work}/routes`],
    [null, work, ['xml'], null],
    [null, work, ['constructor'], null],
    [null, work, [], null],
    [null, null, ['gpx'], null],
    ['/media/usb', work, ['plt'], '/media/usb'],
    ['/media/usb', null, ['xml'], '/media/usb'],
  ];
  for (const [last, wf, exts, start] of cases) assert.equal(openStartFolder(last, wf, exts), start, `${last} ${exts}`);
  assert.deepEqual(openDialogOptions('.gpx,.GPX', null, work), {
    defaultPath: `${work}/gpx`, filters: [{ name: 'Files', extensions: ['gpx'] }],
  });
  assert.deepEqual(openDialogOptions('.xml', null, work), { filters: [{ name: 'Files', extensions: ['xml'] }] });
});

test('save dialog: remembered folder + name, filter named by the extension', () => {
  const cases = [
    ['tracks.plt', '/media/usb', '/media/usb/tracks.plt', 'Track files', 'plt'],
    ['Мой_набор.GPX', null, 'Мой_набор.GPX', 'GPX files', 'gpx'],
    ['set.wpt', '', 'set.wpt', 'Waypoint files', 'wpt'],
    ['routes.rte', 'C:\\out', 'C:\\out/routes.rte', 'Route files', 'rte'],
    ['race-report.html', '/tmp', '/tmp/race-report.html', 'Files', 'html'],
  ];
  for (const [name, last, defaultPath, filter, ext] of cases) {
    assert.deepEqual(saveDialogOptions(name, last), { defaultPath, filters: [{ name: filter, extensions: [ext] }] }, name);
  }
  assert.equal(saveFilterName('toString'), 'Files');
});

test('download data URL carries the text percent-encoded', () => {
  const text = '<gpx a="1">КП #1 & 100%</gpx>\n';
  const url = downloadDataUrl('application/gpx+xml', text);
  assert.ok(url.startsWith('data:application/gpx+xml;charset=utf-8,'));
  assert.equal(decodeURIComponent(url.slice(url.indexOf(',') + 1)), text);
  // "#" would end the URL and "%" would be read as an escape: neither stands raw.
  assert.doesNotMatch(url.slice(url.indexOf(',') + 1), /[#<>&"\s]|%(?![0-9A-F]{2})/);
});

test('download data URL of bytes carries them as they are, also past one chunk of conversion', async () => {
  // Every byte value, and more bytes than one String.fromCharCode call is given.
  const bytes = Uint8Array.from({ length: 0x8000 * 2 + 7 }, (_, i) => (i * 7) % 256);
  const url = bytesDataUrl('text/plain', bytes);
  assert.ok(url.startsWith('data:text/plain;base64,'), 'no charset: the bytes are the file');
  assert.deepEqual(new Uint8Array(await (await fetch(url)).arrayBuffer()), bytes);
});
