// Adding waypoints by map clicks, their clicks, and undo: the first click with no set,
// 51 additions and 50 undos, deletion and undo keeping number, name, set and circle, and an
// undo that brings a waypoint back after its set was deleted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import {
  startWptProbe, recordToasts, toastsShown, clickMapAt, pagePoint, addWaypoints, tableRows,
  selectorState, waypointFacts, answerDialog, openWaypointWindow,
} from './waypoints-probe.js';

const browser = useBrowser();

// Points in the lower right part of the map, away from the toast and the windows, far
// enough apart (about 36 px) that no click lands on an earlier marker.
const gridPoint = (i) => ({ lat: 55.72 - Math.floor(i / 10) * 0.03, lng: 37.75 + (i % 10) * 0.05 });

test('the first click in waypoint mode with no set, and a click on an existing waypoint', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await recordToasts(page);
  await page.keyboard.press('w');
  await toastsShown(page);

  await clickMapAt(page, 55.7, 37.6);
  assert.deepEqual(await toastsShown(page), ['Добавлена точка wp1']);
  const facts = await waypointFacts(page);
  assert.deepEqual(facts.map(({ name, num, setId, radius }) => ({ name, num, setId, radius })),
    [{ name: 'wp1', num: 1, setId: 1, radius: 50 }]);
  assert.deepEqual(facts[0].circle, { onMap: true, radius: 50 });
  const label = await page.$eval('.leaflet-marker-pane .wpt-icon', (el) => ({
    symbol: el.querySelector('.wpt-icon-disc').textContent,
    name: el.querySelector('.wpt-icon-label').textContent,
    colour: getComputedStyle(el.querySelector('.wpt-icon-disc')).backgroundColor,
  }));
  assert.deepEqual(label, { symbol: '⬤', name: 'wp1', colour: 'rgb(223, 122, 74)' });
  await openWaypointWindow(page);
  assert.deepEqual(await selectorState(page), { options: ['Набор 1 (1)'], selected: 'Набор 1 (1)' });

  await t.test('a left click on the waypoint opens its quick rename and adds nothing', async () => {
    await clickMapAt(page, 55.7, 37.6);
    await page.waitForSelector('#wp-rename-1');
    assert.equal((await waypointFacts(page)).length, 1);
    assert.deepEqual(await toastsShown(page), []);
  });

  await t.test('a right click on the waypoint suppresses the browser menu and reaches no map handler', async () => {
    const seen = await page.evaluate(() => {
      const { store, onWaypointContextMenu } = window.__wpt;
      const log = { map: 0, hook: [] };
      store.map.on('contextmenu', () => { log.map += 1; });
      onWaypointContextMenu(({ waypoint, source }) => log.hook.push(`${source}:${waypoint.name}`));
      window.__ctxLog = log;
      document.addEventListener('contextmenu', (e) => { log.prevented = e.defaultPrevented; });
      return true;
    });
    assert.equal(seen, true);
    const p = await pagePoint(page, 55.7, 37.6);
    await page.mouse.click(p.x, p.y, { button: 'right' });
    assert.deepEqual(await page.evaluate(() => window.__ctxLog), { map: 0, hook: ['marker:wp1'], prevented: true });
    assert.equal((await waypointFacts(page)).length, 1);
  });
});

test('51 additions and 50 undos: the 51st undo has nothing left and the first waypoint stays', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await page.keyboard.press('w');
  for (let i = 0; i < 51; i++) {
    const p = gridPoint(i);
    await clickMapAt(page, p.lat, p.lng);
  }
  assert.equal((await waypointFacts(page)).length, 51);
  assert.equal(await page.evaluate(() => window.__wpt.store.undoStack.length), 50);
  await recordToasts(page);

  for (let i = 0; i < 50; i++) await page.keyboard.press('Control+z');
  const toasts = await toastsShown(page);
  assert.equal(toasts.length, 50);
  assert.ok(toasts.every((x) => x === '↩ Отменено: добавление точки'), toasts.join(' | '));
  const facts = await waypointFacts(page);
  assert.deepEqual(facts.map((f) => [f.name, f.onMap]), [['wp1', true]]);
  assert.equal(await page.$$eval('.leaflet-marker-pane .wpt-icon', (els) => els.length), 1);
  assert.equal(await page.$$eval('.leaflet-overlay-pane path', (els) => els.length), 1, 'circles left on the map');

  await page.keyboard.press('Control+z');
  assert.deepEqual(await toastsShown(page), ['Нечего отменять']);
  assert.equal((await waypointFacts(page)).length, 1);
  // Numbers are never given back.
  await clickMapAt(page, 55.5, 37.3);
  assert.deepEqual((await waypointFacts(page)).map((f) => f.name), ['wp1', 'wp52']);
});

test('deletion and Ctrl+Z bring back the same waypoint: number, name, set, circle, at the end of the table', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await recordToasts(page);
  await addWaypoints(page, [
    { lat: 55.70, lng: 37.50, name: 'КП1' },
    { lat: 55.71, lng: 37.60, name: 'КП2', extra: { radius: 120 } },
    { lat: 55.72, lng: 37.70, name: 'КП3', extra: { radius: 0 } },
  ]);
  await openWaypointWindow(page);

  const cases = [
    { name: 'a waypoint with a circle', target: 'КП2', circle: { onMap: true, radius: 120 } },
    { name: 'a waypoint without a circle', target: 'КП3', circle: null },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const before = await page.evaluate((name) => {
        const { store, deleteWaypoint } = window.__wpt;
        const wp = store.waypoints.find((w) => w.name === name);
        window.__target = wp;
        deleteWaypoint(wp);
        return { num: wp.num, setId: wp.setId };
      }, c.target);
      assert.deepEqual(await toastsShown(page), ['Точка удалена (Ctrl+Z — отменить)']);
      assert.ok(!(await tableRows(page)).some((r) => r.name === c.target));
      assert.ok(!(await waypointFacts(page)).some((f) => f.name === c.target));

      await page.keyboard.press('Control+z');
      assert.deepEqual(await toastsShown(page), ['↩ Восстановлена точка: ' + c.target]);
      const rows = await tableRows(page);
      assert.deepEqual([rows.at(-1).name, rows.at(-1).num], [c.target, String(before.num)]);
      const last = (await waypointFacts(page)).at(-1);
      assert.deepEqual(last, { ...last, name: c.target, num: before.num, setId: before.setId, onMap: true, circle: c.circle });
      const same = await page.evaluate(() => {
        const { store } = window.__wpt;
        const set = store.waypointSets.find((s) => s.id === window.__target.setId);
        return store.waypoints.at(-1) === window.__target && set.waypoints.at(-1) === window.__target;
      });
      assert.equal(same, true, 'the very same record is back, last in the list and in its set');
    });
  }
});

test('an undo after the set was deleted brings the waypoint back without a set: on the map, not in the table', async (t) => {
  const { page } = await startWptProbe(browser, t);
  await recordToasts(page);
  await addWaypoints(page, [{ lat: 55.70, lng: 37.50, name: 'a1' }, { lat: 55.71, lng: 37.55, name: 'a2' }]);
  await openWaypointWindow(page);
  await page.click('#wpt-set-new');
  await answerDialog(page, { text: '  Второй  ' });
  await addWaypoints(page, [{ lat: 55.72, lng: 37.60, name: 'b1' }]);
  assert.deepEqual(await selectorState(page), { options: ['Набор 1 (2)', 'Второй (1)'], selected: 'Второй (1)' });

  await page.evaluate(() => {
    const { store, deleteWaypoint } = window.__wpt;
    deleteWaypoint(store.waypoints.find((w) => w.name === 'a1'));
  });
  await page.selectOption('#wpt-set-select', { label: 'Набор 1 (1)' });
  assert.deepEqual((await tableRows(page)).map((r) => r.name), ['a2']);
  await toastsShown(page);

  await page.click('#wpt-set-delete');
  assert.equal(await answerDialog(page), 'Удалить набор "Набор 1" и все его 1 точек?');
  assert.deepEqual(await toastsShown(page), ['Набор "Набор 1" удалён']);
  assert.deepEqual(await selectorState(page), { options: ['Второй (1)'], selected: 'Второй (1)' });

  await page.keyboard.press('Control+z');
  assert.deepEqual(await toastsShown(page), ['↩ Восстановлена точка: a1']);
  const facts = await waypointFacts(page);
  assert.deepEqual(facts.map((f) => [f.name, f.setId, f.onMap]), [['b1', 2, true], ['a1', null, true]]);
  assert.deepEqual((await tableRows(page)).map((r) => r.name), ['b1']);

  await t.test('deleting the only set leaves the table listing every waypoint, also those without a set', async () => {
    await page.click('#wpt-set-delete');
    await answerDialog(page);
    assert.deepEqual(await selectorState(page), { options: [], selected: null });
    assert.deepEqual((await tableRows(page)).map((r) => r.name), ['a1']);
    await page.keyboard.press('w');
    await clickMapAt(page, 55.6, 37.8);
    assert.deepEqual(await selectorState(page), { options: ['Набор 1 (1)'], selected: 'Набор 1 (1)' });
    assert.equal(await page.evaluate(() => window.__wpt.store.waypointSets[0].id), 3, 'the next free id');
    assert.deepEqual((await tableRows(page)).map((r) => r.name), ['wp4']);
  });
});

test('a waypoint brought back after "Очистить" keeps a number of its own; its popup and properties edit it', async (t) => {
  const { page, errors } = await startWptProbe(browser, t);
  await recordToasts(page);
  await page.keyboard.press('w');
  await clickMapAt(page, 55.70, 37.60);
  await clickMapAt(page, 55.70, 37.80);
  await page.evaluate(() => {
    const { store, deleteWaypoint } = window.__wpt;
    deleteWaypoint(store.waypoints.find((w) => w.name === 'wp2'));
  });
  await openWaypointWindow(page);
  await page.click('#wpt-clear');
  await answerDialog(page);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+z');
  await page.keyboard.press('w');
  await clickMapAt(page, 55.60, 37.60);
  await clickMapAt(page, 55.60, 37.80);
  const facts = await waypointFacts(page);
  const nums = facts.map((f) => f.num);
  assert.equal(new Set(nums).size, nums.length, 'numbers are unique: ' + JSON.stringify(facts.map((f) => [f.name, f.num])));
  assert.deepEqual(facts[0].name, 'wp2', 'the restored waypoint is first');

  await t.test('quick rename of the restored waypoint renames it and nothing else', async () => {
    await page.keyboard.press('h');
    await clickMapAt(page, 55.70, 37.80);
    await page.waitForSelector('.wpt-rename-field');
    await page.fill('.wpt-rename-field', 'Вернулась');
    await page.keyboard.press('Enter');
    const names = (await waypointFacts(page)).map((f) => f.name);
    assert.equal(names[0], 'Вернулась');
    assert.equal(names.filter((n) => n === 'Вернулась').length, 1, JSON.stringify(names));
  });

  await t.test('"Свойства" of its popup opens its own properties', async () => {
    await clickMapAt(page, 55.70, 37.80);
    await page.click('.leaflet-popup button:text("Свойства")');
    await page.waitForSelector('#modal-wpt-props.open');
    assert.equal(await page.inputValue('#prop-name'), 'Вернулась');
  });
  assert.deepEqual(errors, []);
});
