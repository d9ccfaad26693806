// The waypoint window: search without regard to case (Cyrillic included), ticking, deleting
// ticked rows, clearing with confirmation, bulk editing, row clicks, and the set bar.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import {
  startWptProbe, recordToasts, toastsShown, clickMapAt, addWaypoints, tableRows, selectorState,
  waypointFacts, answerDialog, openWaypointWindow,
} from './waypoints-probe.js';

const browser = useBrowser();

// Five waypoints of one set: two match "кп" (by name in capitals, by description).
const FIVE = [
  { lat: 55.70, lng: 37.50, name: 'КП1' },
  { lat: 55.71, lng: 37.55, name: 'Брод' },
  { lat: 55.72, lng: 37.60, name: 'Лагерь', extra: { desc: 'у кп на холме' } },
  { lat: 55.73, lng: 37.65, name: 'Kp latin' },
  { lat: 55.74, lng: 37.70, name: 'Мост' },
];

const search = (page, text) => page.fill('#wpt-search', text);
const tick = (page, names) => page.evaluate((list) => {
  for (const tr of document.querySelectorAll('#wpt-tbody tr[data-idx]')) {
    if (list.includes(tr.querySelector('.wpt-name').textContent)) tr.querySelector('.wpt-cb').click();
  }
}, names);
const ticked = (page) => page.$$eval('#wpt-tbody .wpt-cb:checked', (cbs) => cbs.map((cb) => cb.closest('tr').querySelector('.wpt-name').textContent));

test('search by name or description without regard to case; "Все" ticks only the rows found', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await addWaypoints(page, FIVE);
  await openWaypointWindow(page);
  const header = await page.$$eval('.wpt-table thead th', (ths) => ths.map((th) => th.textContent));
  assert.deepEqual(header, ['', '', '#', 'Название', 'Координаты', 'R']);
  assert.deepEqual((await tableRows(page))[0], { idx: 0, num: '1', name: 'КП1', coords: "55°42.000'N 37°30.000'E", radius: '50м' });

  const cases = [
    { text: 'кп', rows: ['КП1', 'Лагерь'] },
    { text: '  КП  ', rows: ['КП1', 'Лагерь'] },
    { text: 'ХОЛМ', rows: ['Лагерь'] },
    { text: 'kp', rows: ['Kp latin'] },
    { text: 'нет такой', rows: [] },
    { text: '', rows: FIVE.map((w) => w.name) },
  ];
  for (const c of cases) {
    await search(page, c.text);
    assert.deepEqual((await tableRows(page)).map((r) => r.name), c.rows, JSON.stringify(c.text));
  }

  await search(page, 'кп');
  await page.check('#wpt-select-all');
  assert.deepEqual(await ticked(page), ['КП1', 'Лагерь']);
  await page.uncheck('#wpt-select-all');
  assert.deepEqual(await ticked(page), []);
  await page.check('#wpt-select-all');
  await search(page, '');
  assert.equal(await page.isChecked('#wpt-select-all'), false, 'a rebuild unticks "Все"');
});

test('deleting ticked rows: count in the toast, no confirmation, no undo', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await recordToasts(page);
  await addWaypoints(page, FIVE);
  await openWaypointWindow(page);

  await page.click('#wpt-delete-selected');
  assert.deepEqual(await toastsShown(page), ['Нет выделенных точек']);
  await tick(page, ['Брод', 'Мост']);
  await page.click('#wpt-delete-selected');
  assert.deepEqual(await toastsShown(page), ['Удалено 2 точек']);
  assert.deepEqual((await tableRows(page)).map((r) => r.name), ['КП1', 'Лагерь', 'Kp latin']);
  assert.deepEqual((await tableRows(page)).map((r) => r.idx), [0, 1, 2], 'rows carry the new indexes');
  assert.equal(await page.$$eval('.leaflet-marker-pane .wpt-icon', (e) => e.length), 3);
  await page.keyboard.press('Control+z'); // undoes the last addition (Мост): already gone
  assert.deepEqual(await toastsShown(page), ['↩ Отменено: добавление точки']);
  assert.deepEqual((await waypointFacts(page)).map((f) => f.name), ['КП1', 'Лагерь', 'Kp latin']);
});

test('"Очистить" with a search showing two of five deletes all five after confirmation; the counter restarts', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await recordToasts(page);
  await addWaypoints(page, FIVE);
  await openWaypointWindow(page);
  await search(page, 'кп');

  await page.click('#wpt-clear');
  assert.equal(await answerDialog(page, { ok: false }), 'Удалить 5 точек из набора "Набор 1"?');
  assert.equal((await waypointFacts(page)).length, 5, 'cancel changes nothing');
  assert.equal(await page.textContent('#modal-dialog-ok'), 'Удалить');

  await page.click('#wpt-clear');
  await answerDialog(page);
  assert.deepEqual(await toastsShown(page), ['Точки удалены']);
  assert.deepEqual(await waypointFacts(page), []);
  assert.deepEqual(await selectorState(page), { options: ['Набор 1 (0)'], selected: 'Набор 1 (0)' });
  assert.equal(await page.$$eval('.leaflet-marker-pane .wpt-icon, .leaflet-overlay-pane path', (e) => e.length), 0);

  await page.click('#wpt-clear');
  assert.deepEqual(await toastsShown(page), ['Точек нет']);
  await page.keyboard.press('Escape');
  await page.keyboard.press('w');
  await clickMapAt(page, 55.6, 37.9);
  assert.deepEqual((await waypointFacts(page)).map((f) => [f.name, f.num]), [['wp1', 1]]);

  await t.test('clearing one set while another set has waypoints keeps the counter', async () => {
    await openWaypointWindow(page);
    await page.click('#wpt-set-new');
    await answerDialog(page, { text: 'Второй' });
    await addWaypoints(page, [{ lat: 55.6, lng: 37.95, name: 'b' }]);
    await page.click('#wpt-clear');
    assert.equal(await answerDialog(page), 'Удалить 1 точек из набора "Второй"?');
    assert.deepEqual((await waypointFacts(page)).map((f) => f.name), ['wp1']);
    assert.equal(await page.evaluate(() => window.__wpt.store.wpCounter), 3);
  });
});

test('bulk editing the ticked rows: radius −5 gives 0, colour only when "применить", icon unless "— не менять"', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await recordToasts(page);
  await addWaypoints(page, FIVE);
  await openWaypointWindow(page);
  assert.equal(await page.isHidden('#bulk-edit-panel'), true);
  await page.click('#wpt-bulk-toggle');
  const options = await page.$$eval('#bulk-icon option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.equal(options.length, 21);
  assert.deepEqual([options[0], options[7], options[20]], [['', '— не менять'], ['🚩', '🚩 Флажок'], ['🔥', '🔥 Костёр']]);
  assert.equal(await page.inputValue('#bulk-color'), '#4a8adf');

  await page.click('#bulk-apply');
  assert.deepEqual(await toastsShown(page), ['Нет выделенных точек']);

  const state = () => page.evaluate(() => window.__wpt.store.waypoints.map((w) => `${w.name}:${w.radius}:${w.color}:${w.icon}:${w.circle ? 'c' : '-'}`));
  const cases = [
    { name: 'radius −5, colour ticked, icon chosen', rows: ['КП1', 'Мост'], radius: '-5', colour: '#00ff00', apply: true, icon: '🚩',
      expect: ['КП1:0:#00ff00:🚩:-', 'Брод:50:#df7a4a:⬤:c', 'Лагерь:50:#df7a4a:⬤:c', 'Kp latin:50:#df7a4a:⬤:c', 'Мост:0:#00ff00:🚩:-'] },
    { name: 'empty radius and "— не менять" change nothing; an unticked colour is not applied', rows: ['Брод'], radius: '', colour: '#ff0000', apply: false, icon: '',
      expect: ['КП1:0:#00ff00:🚩:-', 'Брод:50:#df7a4a:⬤:c', 'Лагерь:50:#df7a4a:⬤:c', 'Kp latin:50:#df7a4a:⬤:c', 'Мост:0:#00ff00:🚩:-'] },
    { name: 'a radius of 12.9 becomes 12', rows: ['Лагерь', 'Kp latin'], radius: '12.9', colour: '#ff0000', apply: false, icon: '⛺',
      expect: ['КП1:0:#00ff00:🚩:-', 'Брод:50:#df7a4a:⬤:c', 'Лагерь:12:#df7a4a:⛺:c', 'Kp latin:12:#df7a4a:⛺:c', 'Мост:0:#00ff00:🚩:-'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      if (await page.isHidden('#bulk-edit-panel')) await page.click('#wpt-bulk-toggle');
      await tick(page, c.rows);
      await page.fill('#bulk-radius', c.radius);
      await page.$eval('#bulk-color', (el, v) => { el.value = v; }, c.colour);
      await page.setChecked('#bulk-color-apply', c.apply);
      await page.selectOption('#bulk-icon', c.icon);
      await page.click('#bulk-apply');
      assert.deepEqual(await toastsShown(page), [`Изменено ${c.rows.length} точек`]);
      assert.deepEqual(await state(), c.expect);
      assert.equal(await page.isHidden('#bulk-edit-panel'), true);
      assert.equal(await page.inputValue('#bulk-radius'), c.radius, 'the panel keeps its values');
    });
  }
  const row = (await tableRows(page)).find((r) => r.name === 'КП1');
  assert.equal(row.radius, '0м');
  const icon = await page.evaluate(() => window.__wpt.store.waypoints[0].marker.getElement().querySelector('.wpt-icon-disc').textContent);
  assert.equal(icon, '🚩');
});

test('row clicks pan the map (not from the tick box); a right click only suppresses the browser menu', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await addWaypoints(page, [{ lat: 55.5, lng: 38.2, name: 'далеко' }]);
  await openWaypointWindow(page);
  const centre = () => page.evaluate(() => {
    const m = window.__wpt.store.map;
    return { lat: +m.getCenter().lat.toFixed(4), lng: +m.getCenter().lng.toFixed(4), zoom: m.getZoom() };
  });
  await page.click('#wpt-tbody tr .wpt-cb');
  assert.deepEqual(await centre(), { lat: 55.75, lng: 37.62, zoom: 10 });
  const moved = page.evaluate(() => new Promise((resolve) => window.__wpt.store.map.once('moveend', resolve)));
  await page.click('#wpt-tbody tr .wpt-name');
  await moved;
  const c = await centre();
  // panning ends on a whole pixel: within a pixel of the waypoint, zoom kept
  assert.ok(Math.abs(c.lat - 55.5) < 0.002 && Math.abs(c.lng - 38.2) < 0.002 && c.zoom === 10, JSON.stringify(c));
  const prevented = await page.evaluate(() => {
    const td = document.querySelector('#wpt-tbody tr .wpt-name');
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
    td.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(prevented, true);
});

test('the set bar: new set, hide and show, editing a hidden waypoint, rename, blank names', async (t) => {
  const app = await startWptProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await addWaypoints(page, [{ lat: 55.70, lng: 37.50, name: 'h1', extra: { radius: 0 } }]);
  await openWaypointWindow(page);
  const titles = await page.$$eval('.wpt-set-bar button', (bs) => bs.map((b) => `${b.textContent}|${b.title}`));
  assert.deepEqual(titles, ['+|Новый набор', '👁|Скрыть/показать', '✏|Переименовать', '✕|Удалить набор']);

  await t.test('hiding removes markers and circles; a hidden waypoint edited to radius 100 gets no visible circle; showing brings both', async () => {
    await page.click('#wpt-set-toggle');
    assert.deepEqual(await toastsShown(page), ['Набор "Набор 1" скрыт']);
    assert.deepEqual(await selectorState(page), { options: ['Набор 1 (1) [скрыт]'], selected: 'Набор 1 (1) [скрыт]' });
    assert.deepEqual((await waypointFacts(page)).map((f) => [f.onMap, f.circle]), [[false, null]]);
    assert.deepEqual((await tableRows(page)).map((r) => r.name), ['h1'], 'the table still lists the hidden set');
    await page.evaluate(() => window.__wpt.showWptPopup(window.__wpt.store.waypoints[0]));
    await page.fill('#prop-radius', '100');
    await page.click('#prop-save');
    assert.deepEqual((await waypointFacts(page)).map((f) => [f.onMap, f.circle]), [[false, { onMap: false, radius: 100 }]]);
    assert.equal(await page.$$eval('.leaflet-overlay-pane path', (e) => e.length), 0);

    await page.click('#wpt-set-toggle');
    await toastsShown(page);
    assert.deepEqual((await waypointFacts(page)).map((f) => [f.onMap, f.circle]), [[true, { onMap: true, radius: 100 }]]);
  });

  await t.test('an addition to a hidden active set is shown until the set is next hidden', async () => {
    await page.click('#wpt-set-toggle');
    await page.keyboard.press('w');
    await clickMapAt(page, 55.6, 37.9);
    assert.deepEqual((await waypointFacts(page)).map((f) => f.onMap), [false, true]);
    await page.click('#wpt-set-toggle');
    await page.click('#wpt-set-toggle');
    assert.deepEqual((await waypointFacts(page)).map((f) => f.onMap), [false, false]);
    await page.click('#wpt-set-toggle');
    assert.deepEqual((await waypointFacts(page)).map((f) => f.onMap), [true, true]);
    await page.keyboard.press('Escape');
    await openWaypointWindow(page);
    await toastsShown(page);
  });

  await t.test('new set through the prompt becomes active; blank answers change nothing', async () => {
    await page.click('#wpt-set-new');
    assert.equal(await answerDialog(page, { text: '   ' }), 'Название нового набора:');
    await page.click('#wpt-set-new');
    await answerDialog(page, { ok: false });
    assert.deepEqual((await selectorState(page)).options, ['Набор 1 (2)']);
    await page.click('#wpt-set-new');
    await answerDialog(page, { text: '  Разведка  ' });
    assert.deepEqual(await toastsShown(page), ['Создан набор "Разведка"']);
    assert.deepEqual(await selectorState(page), { options: ['Набор 1 (2)', 'Разведка (0)'], selected: 'Разведка (0)' });
    assert.deepEqual(await tableRows(page), []);
  });

  await t.test('rename: the prompt holds the current name; spaces keep the old name', async () => {
    await page.click('#wpt-set-rename');
    await page.waitForSelector('#modal-dialog.open');
    assert.equal(await page.inputValue('#modal-dialog-input'), 'Разведка');
    await answerDialog(page, { text: '    ' });
    assert.equal((await selectorState(page)).selected, 'Разведка (0)');
    await page.click('#wpt-set-rename');
    assert.equal(await answerDialog(page, { text: ' Финиш ' }), 'Название набора:');
    assert.deepEqual(await selectorState(page), { options: ['Набор 1 (2)', 'Финиш (0)'], selected: 'Финиш (0)' });
    assert.deepEqual(await toastsShown(page), []);
  });

  await t.test('choosing a set in the drop-down makes it active and fills the table', async () => {
    await page.selectOption('#wpt-set-select', { label: 'Набор 1 (2)' });
    assert.deepEqual((await tableRows(page)).map((r) => r.name), ['h1', 'wp2']);
    await page.keyboard.press('Escape');
    await page.keyboard.press('w');
    await clickMapAt(page, 55.55, 37.95);
    await openWaypointWindow(page);
    assert.deepEqual(await selectorState(page), { options: ['Набор 1 (3)', 'Финиш (0)'], selected: 'Набор 1 (3)' });
  });

  await t.test('deleting a set: cancel keeps it; OK deletes its waypoints and the first set takes over', async () => {
    await page.selectOption('#wpt-set-select', { label: 'Финиш (0)' });
    await page.click('#wpt-set-delete');
    assert.equal(await answerDialog(page, { ok: false }), 'Удалить набор "Финиш" и все его 0 точек?');
    assert.equal((await selectorState(page)).options.length, 2);
    await page.selectOption('#wpt-set-select', { label: 'Набор 1 (3)' });
    await page.click('#wpt-set-delete');
    await answerDialog(page);
    assert.deepEqual(await selectorState(page), { options: ['Финиш (0)'], selected: 'Финиш (0)' });
    assert.deepEqual(await waypointFacts(page), []);
    assert.equal(await page.$$eval('.leaflet-marker-pane .wpt-icon', (e) => e.length), 0);
  });
  assert.deepEqual(app.errors, []);
});

test('a long table: rows come into view while scrolling, ticks survive it, "Все" reaches rows not yet in view', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await recordToasts(page);
  await addWaypoints(page, Array.from({ length: 400 }, (_, i) => ({ lat: 55 + i * 0.001, lng: 37 })));
  await openWaypointWindow(page);
  const scrollTo = async (where) => {
    await page.$eval('.wpt-table-wrap', (w, to) => { w.scrollTop = to === 'end' ? w.scrollHeight : 0; }, where);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  };
  const made = () => page.$$eval('#wpt-tbody tr[data-idx]', (trs) => trs.map((tr) => tr.querySelector('.wpt-num').textContent));

  const first = await made();
  assert.ok(first.length < 400 && first[0] === '1', `${first.length} rows made`);
  const full = await page.$eval('.wpt-table-wrap', (w) => w.scrollHeight);
  await scrollTo('end');
  assert.equal((await made()).at(-1), '400');
  const after = await page.$eval('.wpt-table-wrap', (w) => w.scrollHeight);
  assert.ok(Math.abs(after - full) <= 2, `the scroll height stays that of all rows: ${full} then ${after}`);
  await page.click('#wpt-tbody tr[data-idx="399"] .wpt-cb');
  await scrollTo('top');
  assert.ok(!(await made()).includes('400'));
  await scrollTo('end');
  assert.equal(await page.isChecked('#wpt-tbody tr[data-idx="399"] .wpt-cb'), true, 'the tick survives scrolling');

  await page.fill('#wpt-search', 'wp1');
  await page.check('#wpt-select-all');
  await page.click('#wpt-delete-selected');
  assert.deepEqual(await toastsShown(page), ['Удалено 111 точек']);
  const names = await page.evaluate(() => window.__wpt.store.waypoints.map((w) => w.name));
  assert.equal(names.length, 289);
  assert.ok(!names.some((n) => n.startsWith('wp1')));
});
