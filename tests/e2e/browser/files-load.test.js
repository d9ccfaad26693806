// Loading files in Chromium without the host: the browser's file chooser behind the file
// window and the three windows' buttons, the loaders' records, windows, map and toasts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { useBrowser } from './harness.js';
import { sharedFixture } from '../../setup-check.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startFilesProbe, chooseFile, dataState, runLoader } from './files-probe.js';
import { encode8 } from '../../page/formats-support.js';

const browser = useBrowser();

// One waypoint, one track of three points, one route of two points; a byte order mark.
const ONE_OF_EACH = '\uFEFF<?xml version="1.0" encoding="UTF-8"?>\n'
  + '<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">'
  + '<wpt lat="55.5" lon="37.5"><name> Брод </name><desc>через ручей</desc><sym>Flag, Green</sym>'
  + '<extensions><qvl:color xmlns:qvl="x">#00ff00</qvl:color><qvl:radius xmlns:qvl="x">0</qvl:radius></extensions></wpt>'
  + '<trk><name>Утро</name><trkseg>'
  + '<trkpt lat="55.0" lon="37.0"><ele>100</ele><time>2024-05-01T10:00:00Z</time></trkpt>'
  + '<trkpt lat="55.001" lon="37.0"><time>2024-05-01T10:00:10Z</time></trkpt>'
  + '<trkpt lat="55.002" lon="37.0"><time>2024-05-01T10:00:10Z</time></trkpt>'
  + '</trkseg></trk>'
  + '<rte><rtept lat="56" lon="38"><name>Старт</name></rtept><rtept lat="56.1" lon="38.1"/></rte>'
  + '</gpx>';

const isOpen = (page, id) => page.evaluate((i) => document.getElementById(i).classList.contains('open'), id);

test('the file window\'s "📥 GPX файл": all three kinds, three windows, the file kept, the map stays', async (t) => {
  const app = await startFilesProbe(browser, t, { clock: { time: '2024-06-01T12:00:00Z' } });
  const { page } = app;
  await recordToasts(page);
  const before = (await dataState(page)).view;
  await page.click('#btn-files');
  assert.equal(await isOpen(page, 'modal-files'), true);
  const accept = await chooseFile(page, '#files-load-gpx', 'Поход ё.gpx', ONE_OF_EACH);
  assert.equal(accept, '.gpx,.GPX');
  await page.waitForFunction(() => window.__files.store.importedGpxFiles.length === 1);

  const s = await dataState(page);
  assert.deepEqual(s.sets, [{ id: 1, name: 'Поход ё', count: 1 }]);
  assert.equal(s.activeSetId, 1);
  assert.deepEqual(s.waypoints, [{ name: 'Брод', desc: 'через ручей', icon: '🟢', color: '#00ff00', radius: 0, lat: 55.5, lng: 37.5, num: 1, setId: 1 }]);
  assert.deepEqual(s.tracks.map((x) => [x.id, x.name, x.points.length]), [[1, 'Утро', 3]]);
  const data = s.tracks[0].pointsData;
  assert.deepEqual([data[0].ele, data[0].speed, data[0].course], [100, undefined, undefined]);
  assert.ok(Math.abs(data[1].speed - 11.12) < 0.01, `derived speed ${data[1].speed}`);
  assert.equal(data[1].course, 0);
  assert.equal(data[2].speed, undefined, 'equal times give no speed');
  assert.deepEqual(s.routes.map((r) => [r.name, r.labels]), [['Старт', ['Старт', 'КП2']]], 'a rte without a name takes its first point\'s');
  const [kept] = s.gpxFiles;
  assert.match(kept.importedAt, /^2024-06-01T12:0\d:\d\d\.\d{3}Z$/);
  assert.deepEqual({ ...kept, importedAt: null }, { name: 'Поход ё.gpx', content: ONE_OF_EACH, importedAt: null, source: 'desktop', syncedAt: null },
    'the text is kept as the file holds it, byte order mark included');
  assert.deepEqual(s.windows, ['modal-wpts', 'modal-tracks', 'modal-routes', 'modal-files']);
  assert.deepEqual(s.view, before, 'the combined loader does not move the map');
  assert.equal(s.undo, 1, 'the waypoint is one undoable step');
  assert.deepEqual(await toastsShown(page), ['✓ GPX: 1 точек, 1 треков, 1 маршрутов — Поход ё.gpx']);

  await t.test('the same file again is kept again and makes a second set', async () => {
    await chooseFile(page, '#files-load-gpx', 'Поход ё.gpx', ONE_OF_EACH);
    await page.waitForFunction(() => window.__files.store.importedGpxFiles.length === 2);
    const again = await dataState(page);
    assert.deepEqual(again.sets.map((x) => [x.id, x.name, x.count]), [[1, 'Поход ё', 1], [2, 'Поход ё', 1]]);
    assert.deepEqual(again.tracks.map((x) => x.id), [1, 2]);
  });
  assert.deepEqual(app.errors, []);
});

test('the windows\' own open buttons: tracks only, routes only, and the OziExplorer files', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  const viewAt = async () => (await dataState(page)).view;

  await page.click('#lbl-tracks');
  const start = await viewAt();
  assert.equal(await chooseFile(page, '#track-load-gpx', 'walk.gpx', ONE_OF_EACH), '.gpx,.GPX');
  await page.waitForFunction(() => window.__files.store.tracks.length === 1);
  let s = await dataState(page);
  assert.deepEqual([s.sets.length, s.waypoints.length, s.routes.length, s.gpxFiles.length], [0, 0, 0, 0]);
  assert.deepEqual(await toastsShown(page), ['✓ Загружено 1 треков из walk.gpx']);
  assert.notDeepEqual(s.view, start, 'the map fits the added track');
  assert.equal(await page.locator('#track-list .trk-row').count(), 1);

  const plt = ['OziExplorer Track Point File Version 2.1', 'WGS 84', 'Altitude is in Feet', 'Reserved 3',
    '0,2,255,Река,0,0,2,8421376', '2', '54.1,36.1,1,0,0,0', '54.2,36.2,0,0,0,0',
    '1,2,65280,Одна точка,0,0,2,8421376', '1', '54.3,36.3,1,0,0,0'].join('\r\n');
  assert.equal(await chooseFile(page, '#track-load-plt', 'река.plt', plt), '.plt');
  await page.waitForFunction(() => window.__files.store.tracks.length === 2);
  s = await dataState(page);
  assert.deepEqual(s.tracks.slice(1).map((x) => [x.name, x.color, x.points]), [['Река', '#ff0000', [{ lat: 54.1, lng: 36.1 }, { lat: 54.2, lng: 36.2 }]]]);
  assert.deepEqual(await toastsShown(page), ['✓ Загружено 1 треков из река.plt']);

  await page.click('#lbl-routes');
  assert.equal(await chooseFile(page, '#route-load-gpx', 'r.gpx', ONE_OF_EACH), '.gpx,.GPX');
  await page.waitForFunction(() => window.__files.store.routes.length === 1);
  const rte = ['OziExplorer Route File Version 1.0', 'WGS 84', 'Reserved 1', 'Reserved 2',
    'W,0,1,0,stray,50.0,30.0', 'R,0,Объезд,,0,0', 'W,0,1,0,А,50.1,30.1', 'W,0,2,0,,50.2,30.2'].join('\r\n');
  assert.equal(await chooseFile(page, '#route-load-rte', 'объезд.rte', rte), '.rte');
  await page.waitForFunction(() => window.__files.store.routes.length === 2);
  s = await dataState(page);
  assert.deepEqual(s.routes.map((r) => [r.id, r.name, r.labels, r.points.length]), [[1, 'Старт', ['Старт', 'КП2'], 2], [2, 'Объезд', ['А', 'КП2'], 2]]);
  assert.deepEqual(await toastsShown(page), ['✓ Загружено 1 маршрутов из r.gpx', '✓ Загружено 1 маршрутов из объезд.rte']);
  assert.deepEqual(s.gpxFiles, [], 'only the combined loader keeps the file');

  await page.click('#lbl-wpts');
  const wpt = ['OziExplorer Waypoint File Version 1.1', 'WGS 84', 'Reserved 2', 'Reserved 3',
    '1,"Брод, левый",55.100000,37.100000,1,1,0,0,255,"сказал ""да""",0,0,,,,,-3,-777,,',
    '2,,55.2,37.2,1,1,0,0,,,0,0,,,,,abc,-777,,', 'bad line'].join('\r\n');
  assert.equal(await chooseFile(page, '#wpt-load-wpt', 'броды.wpt', wpt), '.wpt');
  await page.waitForFunction(() => window.__files.store.waypoints.length === 2);
  s = await dataState(page);
  assert.deepEqual(s.sets, [{ id: 1, name: 'броды', count: 2 }]);
  assert.deepEqual(s.waypoints.map((w) => [w.name, w.desc, w.color, w.radius]), [
    ['Брод, левый', 'сказал "да"', '#ff0000', 0], ['wp2', '', '#df7a4a', 50]]);
  assert.deepEqual(await toastsShown(page), ['✓ Загружено 2 точек из броды.wpt']);
  assert.equal(await isOpen(page, 'modal-wpts'), true);

  await t.test('the waypoint window\'s "📥 .gpx" is the combined loader', async () => {
    assert.equal(await chooseFile(page, '#wpt-load-gpx', 'all.gpx', ONE_OF_EACH), '.gpx,.GPX');
    await page.waitForFunction(() => window.__files.store.importedGpxFiles.length === 1);
    assert.deepEqual(await toastsShown(page), ['✓ GPX: 1 точек, 1 треков, 1 маршрутов — all.gpx']);
  });
  assert.deepEqual(app.errors, []);
});

test('files chosen in the browser in an 8-bit code page open with their exact names', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  const wpt = ['OziExplorer Waypoint File Version 1.1', 'WGS 84', 'Reserved 2', 'Reserved 3',
    '1,Брод ёлки,55.1,37.1,1,1,0,0,255,Объезд слева,0,0,,,,,-3,-777,,'].join('\r\n');
  const gpx = '<?xml version="1.0" encoding="windows-1251"?>\n<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">'
    + '<wpt lat="55.5" lon="37.5"><name>Заправка</name></wpt></gpx>';
  await page.click('#lbl-wpts');
  await chooseFile(page, '#wpt-load-wpt', 'броды.wpt', Buffer.from(encode8(wpt, 'windows-1251')));
  await page.waitForFunction(() => window.__files.store.waypoints.length === 1);
  await chooseFile(page, '#wpt-load-gpx', 'заправки.gpx', Buffer.from(encode8(gpx, 'windows-1251')));
  await page.waitForFunction(() => window.__files.store.waypoints.length === 2);
  const s = await dataState(page);
  assert.deepEqual(s.waypoints.map((w) => [w.name, w.desc]), [['Брод ёлки', 'Объезд слева'], ['Заправка', '']]);
  assert.deepEqual(await toastsShown(page), ['✓ Загружено 1 точек из броды.wpt', '✓ GPX: 1 точек, 0 треков, 0 маршрутов — заправки.gpx']);
  assert.deepEqual(app.errors, []);
});

test('loaders on odd input: nothing usable, unplaceable coordinates, entities, broken XML', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  const cases = [
    // name, text, loader, expected counts [sets, waypoints, tracks, routes], toast
    ['no wpt', '<gpx><trk><trkseg><trkpt lat="1" lon="1"/></trkseg></trk></gpx>', 'loadGPXFile', [0, 0, 0, 0],
      '✓ GPX: 0 точек, 0 треков, 0 маршрутов — no wpt.gpx'],
    ['no coordinates', '<gpx><wpt lat="x" lon="1"/><wpt lon="2"/></gpx>', 'loadGPXWaypoints', [1, 0, 0, 0],
      '✓ Загружено 0 точек из no coordinates.gpx'],
    ['infinite', '<gpx><wpt lat="1e999" lon="1"/><wpt lat="10" lon="20"/><trk><trkseg><trkpt lat="1" lon="1"/>'
      + '<trkpt lat="1" lon="-1e400"/><trkpt lat="2" lon="2"/></trkseg></trk><rte><rtept lat="1e999" lon="0"/><rtept lat="3" lon="3"/></rte></gpx>',
    'loadGPXFile', [1, 1, 1, 0], '✓ GPX: 1 точек, 1 треков, 0 маршрутов — infinite.gpx'],
    ['entities', '<!DOCTYPE gpx [<!ENTITY x SYSTEM "file:///etc/passwd"><!ENTITY y "boom">]><gpx><wpt lat="1" lon="2"><name>&x;&y;&amp;</name></wpt></gpx>',
      'loadGPXFile', [1, 1, 0, 0], '✓ GPX: 1 точек, 0 треков, 0 маршрутов — entities.gpx'],
    ['cut off', '<gpx><wpt lat="1" lon="2"><name>a</name></wpt><trk><trkseg><trkpt lat="1" lon="1"/><trkpt lat="2" lon="2"/><trkpt lat="3',
      'loadGPXFile', [1, 1, 1, 0], '✓ GPX: 1 точек, 1 треков, 0 маршрутов — cut off.gpx'],
    ['binary', '\u0000\u0001\uFFFD<<<>>>&&&', 'loadGPXFile', [0, 0, 0, 0], '✓ GPX: 0 точек, 0 треков, 0 маршрутов — binary.gpx'],
  ];
  for (const [name, text, loader, counts, toast] of cases) {
    const before = await dataState(page);
    await runLoader(page, loader, text, name + '.gpx');
    const after = await dataState(page);
    const added = [after.sets.length - before.sets.length, after.waypoints.length - before.waypoints.length,
      after.tracks.length - before.tracks.length, after.routes.length - before.routes.length];
    assert.deepEqual(added, counts, name);
    assert.deepEqual(await toastsShown(page), [toast], name);
    if (name === 'entities') assert.equal(after.waypoints.at(-1).name, '&x;&y;&', 'no entity is expanded');
    if (name === 'infinite') assert.deepEqual(after.tracks.at(-1).points, [{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }]);
  }
  assert.deepEqual(app.errors, []);
});

// Counted in the files themselves (see tests/page/formats-interop.test.js for how).
const GPX_FIXTURES = [
  ['expertgps.gpx', 86, 1, 1], ['garminconnect.gpx', 0, 1, 0], ['gdb-sample.gpx', 9, 6, 1],
  ['geocaching.gpx', 9, 0, 0], ['gpx_garmin_extensions.gpx', 1, 1, 0], ['gtrnctr_power.gpx', 1, 1, 0],
  ['lowrance-v2.gpx', 69, 2, 0], ['mtk_logger_m241_multiple_tracks.gpx', 0, 6, 0], ['ozi_gpx.gpx', 0, 0, 2],
  ['ozitracks.gpx', 0, 3, 0], ['spb_metro_norm_ru_gpi.gpx', 83, 0, 0],
];
const OZI_FIXTURES = [
  // file, loader, waypoints, tracks, routes (data lines of the files, counted by eye)
  ['ozi.wpt', 'loadWPT', 9, 0, 0], ['ozi-color.wpt', 'loadWPT', 9, 0, 0], ['ozi.rte', 'loadRTE', 0, 0, 2],
  ['ozi_rte.rte', 'loadRTE', 0, 0, 2], ['ozitracks_gpx.plt', 'loadPLT', 0, 1, 0], ['20070813_short.plt', 'loadPLT', 0, 1, 0],
];
const interop = sharedFixture('interop');

// How many waypoints, tracks and routes the page holds (the whole state grows to megabytes
// here, too much to copy out twice a file).
const counts = (page) => page.evaluate(() => {
  const { store } = window.__files;
  return [store.waypoints.length, store.tracks.length, store.routes.length];
});

test('every interop fixture loads through the real loaders with the counts the file holds', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  const rows = [
    ...GPX_FIXTURES.map(([f, w, tr, r]) => ['gpx', f, 'loadGPXFile', w, tr, r]),
    ...OZI_FIXTURES.map(([f, l, w, tr, r]) => ['ozi', f, l, w, tr, r]),
  ];
  for (const [dir, file, loader, w, tr, r] of rows) {
    // Read as the browser reads a chosen file: UTF-8, bad bytes become U+FFFD.
    const text = new TextDecoder().decode(fs.readFileSync(path.join(interop, dir, file)));
    const before = await counts(page);
    await runLoader(page, loader, text, file);
    const after = await counts(page);
    assert.deepEqual(after.map((n, i) => n - before[i]), [w, tr, r], file);
  }
  const toasts = await toastsShown(page);
  assert.equal(toasts.length, rows.length);
  assert.equal(toasts[0], '✓ GPX: 86 точек, 1 треков, 1 маршрутов — expertgps.gpx');
  assert.equal(toasts.at(-1), '✓ Загружено 1 треков из 20070813_short.plt');
  assert.deepEqual(app.errors, []);
});
