// The host's dialogs and file service as the page uses them, against a stand-in host object
// in Chromium: first folders by type, remembered folders across a reload, "\" paths, the
// save dialog's default path and filter, and the fallbacks when a host service fails.
// (tests/e2e/host/files.test.js runs the same flows in the real host.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startFilesProbe, chooseFile, downloadOf, dataState, runLoader, chooseOziEncoding } from './files-probe.js';
import { encodeFileText } from '../../../page/core/code-page.js';
import { writePlt } from '../../../page/formats/ozi.js';

const browser = useBrowser();
const WORK = '/home/u/Documents/Kestrune';
const GPX = '<gpx><wpt lat="55" lon="37"><name>A</name></wpt></gpx>';
const WPT = 'h1\r\nh2\r\nh3\r\nh4\r\n1,B,55.5,37.5,1,1,0,0,255,,0,0,,,,,0,-777,,';
const TRACK_GPX = '<gpx><trk><name>x</name><trkseg><trkpt lat="1" lon="1"/><trkpt lat="2" lon="2"/></trkseg></trk></gpx>';
const PLT = 'p\r\n0,2,255,Т,0,0,2,8421376\r\n2\r\n54.1,36.1,1,0,0,0\r\n54.2,36.2,0,0,0,0';

const answer = (page, value) => page.evaluate((v) => window.__hostAnswers.push(v), value);
// The dialog requests since the last look (the log is emptied).
const dialogs = (page) => page.evaluate(() => window.__hostLog.splice(0).filter((e) => e.kind !== 'write')
  .map((e) => [e.kind, e.request.defaultPath ?? null, e.request.filters]));
const clearLog = (page) => page.evaluate(() => { window.__hostLog.length = 0; });
const stored = (page) => page.evaluate(() => [localStorage.getItem('qvl-last-open-dir'), localStorage.getItem('qvl-last-save-dir')]);
const files = (ext) => [{ name: 'Files', extensions: ext }];

test('open dialogs: working subfolder by type, then the remembered folder, also after a reload', async (t) => {
  const app = await startFilesProbe(browser, t, {
    host: { files: { '/media/usb/Поход.gpx': GPX, 'C:\\Users\\u\\wpt\\b.wpt': WPT, '/srv/t.plt': PLT } },
  });
  const { page } = app;
  await page.waitForFunction((w) => window.__files.store.appDataPath === w, WORK);
  await recordToasts(page);
  await clearLog(page);

  // Cancelled: nothing happens and nothing is remembered.
  await page.click('#lbl-tracks');
  await answer(page, null);
  await page.click('#track-load-plt');
  await page.click('#track-load-gpx'); // no answer left: cancelled as well
  await page.waitForFunction(() => window.__hostLog.filter((e) => e.kind === 'open').length === 2);
  assert.deepEqual(await dialogs(page), [['open', `${WORK}/tracks`, files(['plt'])], ['open', `${WORK}/gpx`, files(['gpx'])]]);
  assert.deepEqual(await stored(page), [null, null]);
  assert.deepEqual(await toastsShown(page), []);

  await page.click('#btn-files');
  await answer(page, '/media/usb/Поход.gpx');
  await page.click('#files-load-gpx');
  await page.waitForFunction(() => window.__files.store.importedGpxFiles.length === 1);
  assert.deepEqual(await dialogs(page), [['open', `${WORK}/gpx`, files(['gpx'])]]);
  assert.deepEqual((await dataState(page)).gpxFiles.map((f) => [f.name, f.content]), [['Поход.gpx', GPX]]);
  assert.deepEqual(await stored(page), ['/media/usb', null]);

  // A record answer with "\" separators: split at the last "\".
  await answer(page, { path: 'C:\\Users\\u\\wpt\\b.wpt' });
  await page.click('#files-load-wpt');
  await page.waitForFunction(() => window.__files.store.waypoints.length === 2);
  assert.deepEqual(await dialogs(page), [['open', '/media/usb', files(['wpt'])]]);
  assert.deepEqual((await dataState(page)).sets.map((s) => s.name), ['Поход', 'b']);
  assert.deepEqual(await toastsShown(page), ['✓ GPX: 1 точек, 0 треков, 0 маршрутов — Поход.gpx', '✓ Загружено 1 точек из b.wpt']);
  assert.deepEqual(await stored(page), ['C:\\Users\\u\\wpt', null]);

  await t.test('after a reload the remembered folder wins for every kind', async () => {
    await page.reload();
    await app.waitReady();
    await page.waitForFunction((w) => window.__files.store.appDataPath === w, WORK);
    await clearLog(page);
    await answer(page, '/srv/t.plt');
    await page.click('#btn-files');
    await page.click('#files-load-plt');
    await page.waitForFunction(() => window.__files.store.tracks.some((x) => x.name === 'Т'));
    assert.deepEqual(await dialogs(page), [['open', 'C:\\Users\\u\\wpt', files(['plt'])]]);
    assert.deepEqual(await stored(page), ['/srv', null]);
  });
  assert.deepEqual(app.errors, []);
});

test('save dialogs: remembered folder + name, the filter by extension, the chosen path written', async (t) => {
  const app = await startFilesProbe(browser, t, { host: {} });
  const { page } = app;
  await runLoader(page, 'loadGPXFile', TRACK_GPX, 'x.gpx');
  await recordToasts(page);
  await clearLog(page);
  await page.click('#btn-files');

  await answer(page, null);
  await page.click('#files-save-plt');
  await page.waitForFunction(() => window.__hostLog.length === 1);
  assert.deepEqual(await dialogs(page), [['save', 'tracks.plt', [{ name: 'Track files', extensions: ['plt'] }]]]);
  assert.deepEqual(await toastsShown(page), [], 'a cancelled save says nothing');

  await answer(page, '/media/usb/out/мои треки.plt');
  await page.click('#files-save-plt');
  await page.waitForFunction(() => '/media/usb/out/мои треки.plt' in window.__hostFiles);
  assert.match(await page.evaluate(() => window.__hostFiles['/media/usb/out/мои треки.plt']), /^OziExplorer Track Point File Version 2\.1\r\n/);
  assert.deepEqual(await toastsShown(page), ['✓ Сохранено: мои треки.plt']);
  assert.deepEqual(await stored(page), [null, '/media/usb/out']);
  await dialogs(page);

  const cases = [
    ['#files-save-plt', '/media/usb/out/tracks.plt', 'Track files', 'plt'],
    ['#files-save-trk-gpx', '/media/usb/out/tracks.gpx', 'GPX files', 'gpx'],
  ];
  for (const [button, defaultPath, filter, ext] of cases) {
    await answer(page, null);
    await page.click(button);
    await page.waitForFunction(() => window.__hostLog.length > 0);
    assert.deepEqual(await dialogs(page), [['save', defaultPath, [{ name: filter, extensions: [ext] }]]], button);
  }
  // A race report: a name ending in ".html" under the filter "Files".
  await answer(page, null);
  await page.evaluate(() => window.__files.openSave.downloadText('race-report.html', 'text/html', '<html></html>'));
  assert.deepEqual(await dialogs(page), [['save', '/media/usb/out/race-report.html', [{ name: 'Files', extensions: ['html'] }]]]);
  assert.deepEqual(app.errors, []);
});

test('Windows-1251: the bytes go to the binary write of the host; its failure says so and keeps nothing', async (t) => {
  const app = await startFilesProbe(browser, t, { host: {} });
  const { page } = app;
  await runLoader(page, 'loadGPXFile', TRACK_GPX.replace('<name>x</name>', '<name>Трек №1</name>'), 'x.gpx');
  await chooseOziEncoding(page, 'windows-1251');
  await recordToasts(page);
  await page.click('#btn-files');
  await answer(page, '/media/usb/треки.plt');
  await page.click('#files-save-plt');
  await page.waitForFunction(() => window.__toasts.length > 0);
  assert.deepEqual(await toastsShown(page), ['✓ Сохранено: треки.plt']);
  const tracks = await page.evaluate(() => window.__files.store.tracks.map((tr) => ({ name: tr.name, color: tr.color, points: tr.points, pointsData: tr.pointsData })));
  const written = await page.evaluate(() => window.__hostFiles['/media/usb/треки.plt']);
  assert.equal(Buffer.from(written.base64, 'base64').toString('hex'), Buffer.from(encodeFileText(writePlt(tracks[0]), 'windows-1251')).toString('hex'));
  assert.deepEqual(await stored(page), [null, '/media/usb']);

  await page.evaluate(() => { window.__hostFail = { write: true }; });
  await answer(page, '/media/usb/снова.plt');
  await page.click('#files-save-plt');
  await page.waitForFunction(() => window.__toasts.length > 0);
  assert.deepEqual(await toastsShown(page), ['❌ Не удалось сохранить файл: снова.plt (cannot write /media/usb/снова.plt)']);
  assert.equal(await page.evaluate(() => '/media/usb/снова.plt' in window.__hostFiles), false);
  assert.deepEqual(app.errors, []);
});

test('a host without file services: the browser\'s chooser and download', async (t) => {
  const app = await startFilesProbe(browser, t, { host: { services: ['path'] } });
  const { page } = app;
  await recordToasts(page);
  await page.click('#btn-files');
  assert.equal(await chooseFile(page, '#files-load-gpx', 'picked.gpx', GPX), '.gpx,.GPX');
  await page.waitForFunction(() => window.__files.store.importedGpxFiles.length === 1);
  const saved = await downloadOf(page, '#files-save-wpt-gpx');
  assert.equal(saved.name, 'picked.gpx');
  assert.deepEqual(await page.evaluate(() => window.__hostLog.length), 0);
  assert.deepEqual(app.errors, []);
});

test('a failing host dialog, read or write says so, with its reason; no browser fallback, no success', async (t) => {
  const app = await startFilesProbe(browser, t, { host: { files: { '/d/a.gpx': GPX } } });
  const { page } = app;
  const warnings = [];
  const fallbacks = [];
  page.on('console', (m) => { if (m.type() === 'warning' && /Не удалось/.test(m.text())) warnings.push(m.text()); });
  page.on('filechooser', () => fallbacks.push('chooser'));
  page.on('download', (d) => fallbacks.push('download ' + d.suggestedFilename()));
  await runLoader(page, 'loadGPXFile', GPX, 'x.gpx');
  await recordToasts(page);
  await page.click('#btn-files');
  const toastAfter = async (click) => {
    await page.click(click);
    await page.waitForFunction(() => window.__toasts.length > 0);
    return (await toastsShown(page))[0];
  };

  const cases = [
    ['#files-load-gpx', { fail: 'dialog broke' }, null, '❌ Не удалось открыть окно выбора файла (dialog broke)'],
    ['#files-load-gpx', '/d/a.gpx', 'read', '❌ Не удалось прочитать файл: a.gpx (cannot read /d/a.gpx)'],
    ['#files-load-wpt', '/d/missing.wpt', null, '❌ Не удалось прочитать файл: missing.wpt (cannot read /d/missing.wpt)'],
    ['#files-save-wpt-gpx', { fail: 'dialog broke' }, null, '❌ Не удалось открыть окно сохранения (dialog broke)'],
    ['#files-save-wpt', '/d/out.wpt', 'write', '❌ Не удалось сохранить файл: out.wpt (cannot write /d/out.wpt)'],
  ];
  for (const [button, reply, fail, toast] of cases) {
    await page.evaluate((f) => { window.__hostFail = f ? { [f]: true } : {}; }, fail);
    await answer(page, reply);
    assert.equal(await toastAfter(button), toast, button);
    assert.equal(await page.evaluate(() => document.getElementById('toast').dataset.type), 'error', button);
  }
  // Give a wrongly started fallback time to show itself.
  await page.waitForTimeout(500);
  assert.deepEqual(fallbacks, []);
  assert.deepEqual(await toastsShown(page), []);
  assert.equal(await page.evaluate(() => '/d/out.wpt' in window.__hostFiles), false);
  assert.deepEqual((await dataState(page)).gpxFiles.map((f) => f.name), ['x.gpx'], 'nothing was read');
  assert.equal(warnings.length, cases.length, 'each failure is logged: ' + warnings.join('\n'));
  assert.deepEqual(app.errors, []);
});
