// Files dropped on the map (a synthetic drop with a real DataTransfer), and the file window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startFilesProbe, dropFiles, dataState } from './files-probe.js';
import { encode8 } from '../../page/formats-support.js';

const browser = useBrowser();

const GPX = '<?xml version="1.0"?><gpx><wpt lat="55.1" lon="37.1"><name>A</name></wpt>'
  + '<trk><trkseg><trkpt lat="55" lon="37"/><trkpt lat="55.2" lon="37.2"/></trkseg></trk></gpx>';
const PLT = 'OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n'
  + '0,2,255,Река,0,0,2,8421376\r\n2\r\n54.1,36.1,1,0,0,0\r\n54.2,36.2,0,0,0,0';
const WPT = 'OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n1,Брод,55.3,37.3,1,1,0,0,255,,0,0,,,,,10,-777,,';
const RTE = 'R,0,Объезд,,0,0\r\nW,0,1,0,А,50.1,30.1\r\nW,0,2,0,Б,50.2,30.2';

test('a ".GPX" dropped with a ".txt": the first loads, the second is refused', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  const seen = await dropFiles(page, [{ name: 'Track.GPX', text: GPX }, { name: 'notes.txt', text: 'hello' }]);
  assert.equal(seen.prevented, true, 'the drop is accepted');
  // (dropEffect "copy" cannot be seen here: Chromium ignores it on a DataTransfer made by a script.)
  assert.equal(seen.outline, 'rgb(74, 138, 223) dashed 3px');
  assert.doesNotMatch(seen.after, /dashed/, 'the outline goes on the drop');
  await page.waitForFunction(() => window.__files.store.importedGpxFiles.length === 1);
  const s = await dataState(page);
  assert.deepEqual([s.sets.map((x) => x.name), s.waypoints.length, s.tracks.length], [['Track'], 1, 1]);
  assert.deepEqual(s.gpxFiles.map((f) => f.name), ['Track.GPX']);
  // The refusal comes after the load, so it is the toast that stays.
  await page.waitForFunction(() => window.__toasts.length >= 2);
  assert.deepEqual(await toastsShown(page), ['✓ GPX: 1 точек, 1 треков, 0 маршрутов — Track.GPX', 'Формат не поддерживается: .txt — notes.txt']);
  assert.deepEqual(app.errors, []);
});

test('each kind goes to its loader; a name without a dot is refused with its whole name', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await dropFiles(page, [{ name: 'река.plt', text: PLT }, { name: 'броды.WPT', text: WPT }, { name: 'r.rte', text: RTE }, { name: 'README Файл', text: 'x' }]);
  await page.waitForFunction(() => {
    const s = window.__files.store;
    return s.tracks.length === 1 && s.waypoints.length === 1 && s.routes.length === 1;
  });
  const s = await dataState(page);
  assert.deepEqual(s.tracks.map((x) => [x.name, x.color]), [['Река', '#ff0000']]);
  assert.deepEqual(s.waypoints.map((w) => [w.name, w.radius]), [['Брод', 10]]);
  assert.deepEqual(s.routes.map((r) => [r.name, r.labels]), [['Объезд', ['А', 'Б']]]);
  assert.deepEqual(s.gpxFiles, []);
  await page.waitForFunction(() => window.__toasts.length >= 4);
  const shown = await toastsShown(page);
  assert.deepEqual(shown.slice(0, 3).sort(), [
    '✓ Загружено 1 маршрутов из r.rte', '✓ Загружено 1 точек из броды.WPT', '✓ Загружено 1 треков из река.plt',
  ].sort());
  assert.deepEqual(shown.slice(3), ['Формат не поддерживается: .readme файл — README Файл']);
  assert.deepEqual(app.errors, []);
});

// The same names in Windows-1251 and Windows-1252 bytes, as OziExplorer and older programs
// write them, and a GPX that declares its code page.
const GPX_1251 = '<?xml version="1.0" encoding="windows-1251"?>\n<gpx><wpt lat="55.1" lon="37.1"><name>Щучье озеро</name><desc>Ночёвка</desc></wpt></gpx>';

test('files in 8-bit code pages load with their names; several refusals make one toast, last', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await dropFiles(page, [
    { name: 'notes.txt', text: 'hello' },
    { name: 'броды.wpt', bytes: [...encode8(WPT.replace('Брод', 'Брод у моста').replace(',255,,', ',255,Объезд ёлки,'), 'windows-1251')] },
    { name: 'vezelay.plt', bytes: [...encode8(PLT.replace('Река', 'Vézelay / Cuncy-lès-Varzy'), 'windows-1252')] },
    { name: 'r.rte', bytes: [...encode8(RTE, 'windows-1251')] },
    { name: 'озеро.gpx', bytes: [...encode8(GPX_1251, 'windows-1251')] },
    { name: 'photo.JPG', bytes: [0xff, 0xd8, 0xff, 0xe0] },
  ]);
  await page.waitForFunction(() => window.__toasts.length >= 5);
  const s = await dataState(page);
  assert.deepEqual(s.waypoints.map((w) => [w.name, w.desc]).sort(), [['Брод у моста', 'Объезд ёлки'], ['Щучье озеро', 'Ночёвка']]);
  assert.deepEqual(s.tracks.map((x) => x.name), ['Vézelay / Cuncy-lès-Varzy']);
  assert.deepEqual(s.routes.map((r) => [r.name, r.labels]), [['Объезд', ['А', 'Б']]]);
  // The kept GPX is text now, written as UTF-8 wherever it goes: its declaration says so.
  assert.match(s.gpxFiles[0].content, /^<\?xml version="1.0" encoding="UTF-8"\?>\n<gpx><wpt lat="55.1" lon="37.1"><name>Щучье озеро<\/name>/);
  const shown = await toastsShown(page);
  assert.equal(shown.at(-1), 'Не загружены: notes.txt (формат не поддерживается: .txt); photo.JPG (формат не поддерживается: .jpg)');
  assert.equal(await page.textContent('#toast'), shown.at(-1), 'the summary is the toast on screen');
  assert.deepEqual(app.errors, []);
});

test('the outline follows the drag; a file let go beside the map is ignored', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  const hovering = await dropFiles(page, [{ name: 'a.gpx', text: GPX }], { stopBefore: 'drop' });
  assert.match(hovering.outline, /dashed/);
  await app.screenshot('files-drop-outline');
  const left = await dropFiles(page, [{ name: 'a.gpx', text: GPX }], { stopBefore: 'leave' });
  assert.doesNotMatch(left.after, /dashed/, 'the outline goes when the drag leaves');

  const beside = await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['<gpx/>'], 'x.gpx'));
    const bar = document.getElementById('toolbar');
    const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt });
    bar.dispatchEvent(over);
    const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt });
    bar.dispatchEvent(drop);
    return [over.defaultPrevented, drop.defaultPrevented];
  });
  assert.deepEqual(beside, [true, true], 'the browser does not open the file in place of the page');
  assert.equal((await dataState(page)).gpxFiles.length, 0);
  assert.deepEqual(app.errors, []);
});

test('the file window: two sections, the buttons in order, "Закрыть"', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await page.click('#btn-files');
  const layout = await page.evaluate(() => {
    const body = document.getElementById('modal-files-body');
    const rect = (e) => e.getBoundingClientRect();
    return {
      title: document.querySelector('#modal-files .modal-title').textContent,
      sections: [...body.querySelectorAll('.files-section')].map((s) => [...s.querySelectorAll('.files-section-title, button')].map((e) => e.textContent)),
      rows: [...body.querySelectorAll('.files-section:first-child .files-grid button')].map((b) => Math.round(rect(b).top)),
      wide: Math.round(rect(body.querySelector('#files-save-gpx-all')).width) > Math.round(rect(body.querySelector('#files-save-wpt')).width) * 1.8,
      close: body.querySelector('#files-close').textContent,
    };
  });
  assert.equal(layout.title, '📁 Файлы');
  assert.deepEqual(layout.sections, [
    ['Сохранить', '💾 Точки (.wpt)', '💾 Точки (.gpx)', '💾 Треки (.plt)', '💾 Треки (.gpx)', '💾 Маршруты (.rte)', '💾 Маршруты (.gpx)', '💾 Сохранить в .gpx'],
    ['Загрузить', '📥 Точки (.wpt)', '📥 Треки (.plt)', '📥 Маршруты (.rte)', '📥 GPX файл'],
  ]);
  const [r1, r1b, r2, r2b, r3, r3b] = layout.rows;
  assert.ok(r1 === r1b && r2 === r2b && r3 === r3b && r1 < r2 && r2 < r3, `two per row: ${layout.rows}`);
  assert.equal(layout.wide, true, '"💾 Сохранить в .gpx" spans the width');
  assert.equal(layout.close, 'Закрыть');
  await page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
  await app.screenshot('files-window');
  await page.click('#files-close');
  assert.deepEqual((await dataState(page)).windows, []);
});
