// Saving in Chromium without the host: browser downloads with the exact names and texts,
// the refusals of empty lists, and the GPX selection dialog (also Ctrl+S).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startFilesProbe, downloadOf, dataState, runLoader, chooseOziEncoding } from './files-probe.js';
import { writeWaypointsGpx, writeDataGpx, writeTracksGpx, writeRoutesGpx } from '../../../page/formats/gpx-write.js';
import { writeWpt, writeRte } from '../../../page/formats/ozi.js';
import { encodeFileText } from '../../../page/core/code-page.js';

const browser = useBrowser();

const HOSTILE = 'Брод & "мост" <b>x</b>';
const DATA = '<gpx>'
  + `<wpt lat="55.1" lon="37.1"><name>${'Брод &amp; &quot;мост&quot; &lt;b&gt;x&lt;/b&gt;'}</name><sym>🚩</sym></wpt>`
  + '<wpt lat="55.2" lon="37.2"><name>Второй</name></wpt>'
  + '<trk><name>Утро</name><extensions><color>#00ff00</color></extensions><trkseg><trkpt lat="55" lon="37"><ele>1</ele></trkpt><trkpt lat="55.1" lon="37.1"/></trkseg></trk>'
  + '<trk><name>Вечер</name><trkseg><trkpt lat="54" lon="36"/><trkpt lat="54.1" lon="36.1"/><trkpt lat="54.2" lon="36.2"/></trkseg></trk>'
  + '<rte><name>Круг</name><rtept lat="56" lon="38"/><rtept lat="56.1" lon="38.1"><name>Финиш</name></rtept></rte>'
  + '</gpx>';

// The records as the writers see them.
const records = (page) => page.evaluate(() => {
  const { store } = window.__files;
  const plain = (list, keys) => list.map((r) => Object.fromEntries(keys.map((k) => [k, r[k]])));
  return {
    waypoints: plain(store.waypoints, ['name', 'desc', 'icon', 'color', 'radius', 'lat', 'lng', 'num', 'setId']),
    tracks: plain(store.tracks, ['id', 'name', 'color', 'points', 'pointsData']),
    routes: plain(store.routes, ['id', 'name', 'color', 'points', 'labels']),
  };
});

test('every save button downloads its file under the exact name, with the writer\'s text', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await runLoader(page, 'loadGPXFile', DATA, 'Мой набор ё.gpx');
  await recordToasts(page);
  const r = await records(page);
  await page.click('#btn-files');
  const cases = [
    ['#files-save-wpt', 'Мой_набор__.wpt', writeWpt(r.waypoints)],
    ['#files-save-wpt-gpx', 'Мой_набор__.gpx', writeWaypointsGpx(r.waypoints)],
    ['#files-save-trk-gpx', 'tracks.gpx', writeTracksGpx(r.tracks)],
    ['#files-save-rte', 'routes.rte', writeRte(r.routes)],
    ['#files-save-rte-gpx', 'routes.gpx', writeRoutesGpx(r.routes)],
  ];
  for (const [button, name, text] of cases) {
    const got = await downloadOf(page, button);
    assert.equal(got.name, name, button);
    assert.equal(got.text, text, button);
    assert.deepEqual(await toastsShown(page), ['✓ Сохранено: ' + name], button);
  }
  assert.ok(cases[1][2].includes('<name>Брод &amp; &quot;мост&quot; &lt;b&gt;x&lt;/b&gt;</name>'));

  await t.test('the windows\' save buttons give the same files', async () => {
    const windows = [
      ['#lbl-wpts', '#wpt-save-wpt', 'Мой_набор__.wpt'], ['#lbl-wpts', '#wpt-save-gpx', 'Мой_набор__.gpx'],
      ['#lbl-tracks', '#track-save-gpx', 'tracks.gpx'],
      ['#lbl-routes', '#route-save-rte', 'routes.rte'], ['#lbl-routes', '#route-save-gpx', 'routes.gpx'],
    ];
    for (const [opener, button, name] of windows) {
      // One window at a time, so none covers the buttons of another.
      for (const close of (await page.$$('.modal-overlay.open .modal-close')).reverse()) await close.click();
      await page.click(opener);
      const got = await downloadOf(page, button);
      assert.equal(got.name, name, button);
      assert.equal(got.text, cases.find((c) => c[1] === name)[2], button);
    }
  });

  await t.test('with Windows-1251 chosen the OziExplorer files are its bytes; GPX stays UTF-8', async () => {
    for (const close of (await page.$$('.modal-overlay.open .modal-close')).reverse()) await close.click();
    await chooseOziEncoding(page, 'windows-1251');
    await page.click('#btn-files');
    await toastsShown(page);
    for (const [button, name, text] of cases) {
      const got = await downloadOf(page, button);
      const want = name.endsWith('.gpx') ? Buffer.from(text) : Buffer.from(encodeFileText(text, 'windows-1251'));
      assert.equal(got.bytes.toString('hex'), want.toString('hex'), button);
      assert.deepEqual(await toastsShown(page), ['✓ Сохранено: ' + name], button);
    }
    // "Брод" and "Утро" as the code page holds them, not as UTF-8.
    const wpt = (await downloadOf(page, '#files-save-wpt')).bytes;
    assert.ok(wpt.includes(Buffer.from('c1f0eee4', 'hex')) && !wpt.includes(Buffer.from('Брод')), 'the names are in Windows-1251');
    assert.ok((await downloadOf(page, '#files-save-plt')).bytes.includes(Buffer.from('d3f2f0ee', 'hex')));
    await chooseOziEncoding(page, 'utf-8');
  });

  await t.test('what is written reads back as the same objects', async () => {
    await page.click('#btn-files');
    const gpx = await downloadOf(page, '#files-save-wpt-gpx');
    const before = (await dataState(page)).waypoints.length;
    await runLoader(page, 'loadGPXWaypoints', gpx.text, gpx.name, { silent: true });
    const s = await dataState(page);
    assert.deepEqual(s.waypoints.slice(before).map((w) => [w.name, w.icon, w.lat, w.lng]),
      [[HOSTILE, '🚩', 55.1, 37.1], ['Второй', '⬤', 55.2, 37.2]]);
    assert.deepEqual(s.sets.at(-1).name, 'Мой_набор__');
  });
  assert.deepEqual(app.errors, []);
});

test('empty lists are refused with their toasts and nothing is downloaded', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  await page.click('#btn-files');
  const cases = [
    ['#files-save-wpt', 'Нет точек для сохранения'], ['#files-save-wpt-gpx', 'Нет точек для сохранения'],
    ['#files-save-plt', 'Нет треков для сохранения'], ['#files-save-trk-gpx', 'Нет треков для сохранения'],
    ['#files-save-rte', 'Нет маршрутов для сохранения'], ['#files-save-rte-gpx', 'Нет маршрутов для сохранения'],
    ['#files-save-gpx-all', 'Нет данных для сохранения'],
  ];
  for (const [button, toast] of cases) {
    await page.click(button);
    assert.deepEqual(await toastsShown(page), [toast], button);
  }
  await page.keyboard.press('Control+s');
  assert.deepEqual(await toastsShown(page), ['Нет данных для сохранения']);
  assert.equal((await dataState(page)).windows.includes('modal-save-gpx'), false);

  await t.test('an active set without waypoints refuses although other sets have some', async () => {
    await runLoader(page, 'loadGPXWaypoints', DATA, 'full.gpx', { silent: true });
    await runLoader(page, 'loadGPXWaypoints', '<gpx><wpt lat="x" lon="y"/></gpx>', 'empty.gpx', { silent: true });
    await page.click('#files-save-wpt-gpx');
    assert.deepEqual(await toastsShown(page), ['Нет точек для сохранения']);
  });
  assert.equal(downloads, 0);
  await page.click('#files-close');
  assert.equal((await dataState(page)).windows.includes('modal-files'), false);
  assert.deepEqual(app.errors, []);
});

test('the GPX selection dialog: groups, ticks, escaped names; writer B over the selection', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await runLoader(page, 'loadGPXFile', DATA, `${HOSTILE}.gpx`);
  await runLoader(page, 'loadGPXWaypoints', '<gpx><wpt lat="x" lon="y"/></gpx>', 'пустой.gpx', { silent: true });
  await runLoader(page, 'loadGPXWaypoints', '<gpx><wpt lat="60" lon="30"><name>Третий</name></wpt></gpx>', 'ещё.gpx', { silent: true });
  await recordToasts(page);
  await page.keyboard.press('Control+s');
  await page.waitForSelector('#modal-save-gpx.open');
  const rows = await page.$$eval('#save-gpx-details > *', (els) => els.map((e) => {
    const box = e.querySelector('input');
    const dot = e.querySelector('.save-gpx-dot');
    return [e.textContent, box ? box.checked : null, box ? box.disabled : null, dot ? getComputedStyle(dot).color : null, e.querySelectorAll('b').length];
  }));
  const r = await records(page);
  const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
  assert.deepEqual(rows, [
    ['📍 Наборы точек', null, null, null, 0],
    [`${HOSTILE} (2)`, true, false, null, 0],
    ['пустой (0)', false, true, null, 0],
    ['ещё (1)', true, false, null, 0],
    ['〜 Треки', null, null, null, 0],
    ['●Утро (2 точек)', true, false, 'rgb(0, 255, 0)', 0],
    ['●Вечер (3 точек)', true, false, rgb(r.tracks[1].color), 0],
    ['⚑ Маршруты', null, null, null, 0],
    ['●Круг (2 КП)', true, false, rgb(r.routes[0].color), 0],
  ]);
  await page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
  await app.screenshot('files-save-gpx-dialog');

  await t.test('nothing ticked: the dialog stays open', async () => {
    for (const box of await page.$$('#save-gpx-details input:checked')) await box.uncheck();
    await page.click('#save-gpx-confirm');
    assert.deepEqual(await toastsShown(page), ['Выберите хотя бы один объект']);
    assert.equal((await dataState(page)).windows.includes('modal-save-gpx'), true);
  });

  await t.test('one set and one route: those in list order, the file qvl-export.gpx', async () => {
    await page.check('#save-gpx-details input.save-gpx-set[data-set-id="3"]');
    await page.check('#save-gpx-details input.save-gpx-route[data-route-id="1"]');
    const got = await downloadOf(page, '#save-gpx-confirm');
    assert.equal(got.name, 'qvl-export.gpx');
    assert.equal(got.text, writeDataGpx(r.waypoints.filter((w) => w.setId === 3), [], r.routes));
    assert.equal(got.text.split('\n').length, 4, 'declaration, root, one waypoint, then routes on one line');
    assert.equal((await dataState(page)).windows.includes('modal-save-gpx'), false);
  });

  await t.test('"Отмена" closes without saving', async () => {
    // The file window closed with the save: open it again (a hidden button is never clicked).
    if (!(await page.isVisible('#files-save-gpx-all'))) await page.click('#btn-files');
    await page.click('#files-save-gpx-all');
    await page.waitForSelector('#modal-save-gpx.open');
    await page.click('#save-gpx-cancel');
    assert.equal((await dataState(page)).windows.includes('modal-save-gpx'), false);
  });
  assert.deepEqual(app.errors, []);
});

test('a GPS unit\'s waypoint keeps its elevation and time through a reload and is saved with them', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await runLoader(page, 'loadGPXFile', '<gpx><wpt lat="55.1" lon="37.1"><ele>152.37</ele><time>2024-05-01T13:00:00+03:00</time><name>Брод</name></wpt>'
    + '<wpt lat="55.2" lon="37.2"><name>Без высоты</name></wpt></gpx>', 'unit.gpx');
  const fields = () => page.evaluate(() => window.__files.store.waypoints.map((w) => [w.name, w.ele, w.time]));
  const want = [['Брод', 152.37, '2024-05-01T13:00:00+03:00'], ['Без высоты', undefined, undefined]];
  assert.deepEqual(await fields(), want);
  // Leaving the page saves the state; the start-up after the reload restores it.
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.startup === 'done' && window.__files.store.waypoints.length === 2);
  assert.deepEqual(await fields(), want);
  await page.click('#btn-files');
  const { text } = await downloadOf(page, '#files-save-wpt-gpx');
  assert.match(text, /<wpt lat="55\.100000" lon="37\.100000">\n {4}<ele>152\.4<\/ele>\n {4}<time>2024-05-01T13:00:00\+03:00<\/time>\n {4}<name>Брод<\/name>/);
  assert.match(text, /<wpt lat="55\.200000" lon="37\.200000">\n {4}<name>/);
  assert.deepEqual(app.errors, []);
});
