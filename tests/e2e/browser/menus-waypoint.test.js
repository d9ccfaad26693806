// The waypoint menu: opening from a marker and from a table row, the map menu never
// opening for a waypoint's right click or while the waypoint menu is open, its items,
// the Delete key on the last target, and the closing rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startMenusProbe, setView, rightClickAt, clickAt, menuView, addWaypoints } from './menus-probe.js';

const browser = useBrowser();

const WP1 = [55.75, 37.62];
const WP2 = [55.76, 37.66];
const EMPTY = [55.73, 37.58]; // a spot of the map with nothing on it

const names = (page) => page.evaluate(() => window.__menus.store.waypoints.map((w) => `${w.name}#${w.num}`));

async function start(t, options) {
  const app = await startMenusProbe(browser, t, options);
  await setView(app.page, 55.75, 37.62, 13);
  await addWaypoints(app.page, [[...WP1], [...WP2]]);
  return app;
}

test('a right click on a waypoint opens only its menu; the map menu waits while it is open', async (t) => {
  const { page, errors } = await start(t);

  await rightClickAt(page, ...WP1);
  let v = await menuView(page);
  assert.deepEqual({ open: v.open, target: v.target, handled: v.handled }, { open: ['ctx-menu'], target: 'wp1', handled: false });

  await t.test('a right click on the map while the waypoint menu is open opens nothing', async () => {
    await rightClickAt(page, ...EMPTY);
    v = await menuView(page);
    assert.deepEqual({ open: v.open, target: v.target }, { open: ['ctx-menu'], target: 'wp1' });
  });

  await t.test('a left click inside the waypoint menu (not on an item) keeps it open', async () => {
    await page.click('#ctx-menu .ctx-sep', { force: true });
    assert.deepEqual((await menuView(page)).open, ['ctx-menu']);
  });

  await t.test('a left click elsewhere in the page closes it; the target stays', async () => {
    await page.click('#statusbar');
    v = await menuView(page);
    assert.deepEqual({ open: v.open, target: v.target }, { open: [], target: 'wp1' });
  });

  await t.test('now the map menu opens, and clears the waypoint target', async () => {
    await rightClickAt(page, ...EMPTY);
    v = await menuView(page);
    assert.deepEqual({ open: v.open, target: v.target }, { open: ['ctx-menu-map'], target: null });
    assert.ok(Math.abs(v.latlng.lat - EMPTY[0]) < 1e-3 && Math.abs(v.latlng.lng - EMPTY[1]) < 1e-3, JSON.stringify(v.latlng));
  });

  await t.test('a right click on a waypoint with the map menu open swaps the menus', async () => {
    await rightClickAt(page, ...WP2);
    v = await menuView(page);
    assert.deepEqual({ open: v.open, target: v.target, handled: v.handled }, { open: ['ctx-menu'], target: 'wp2', handled: false });
  });

  await t.test('a click on the map closes every menu', async () => {
    await clickAt(page, ...EMPTY);
    assert.deepEqual((await menuView(page)).open, []);
    // the next right click on the map is not taken for a marker's
    await rightClickAt(page, ...EMPTY);
    assert.deepEqual((await menuView(page)).open, ['ctx-menu-map']);
    await page.keyboard.press('Escape');
    assert.deepEqual((await menuView(page)).open, []);
  });

  // No browser menu: every right click above was suppressed by the page.
  const suppressed = await page.evaluate(() => new Promise((resolve) => {
    const el = document.getElementById('map');
    el.addEventListener('contextmenu', (e) => resolve(e.defaultPrevented), { once: true });
    el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 300, clientY: 300 }));
  }));
  assert.equal(suppressed, true);
  assert.deepEqual(errors, []);
});

test('delete, Ctrl+Z, Delete again deletes the same waypoint; after the map menu Delete does nothing', async (t) => {
  const { page, errors } = await start(t);
  await recordToasts(page);
  const markers = () => page.locator('.wpt-icon').count();

  await rightClickAt(page, ...WP1);
  await page.click('#ctx-wpt-delete');
  assert.deepEqual(await names(page), ['wp2#2']);
  assert.equal(await markers(), 1);
  assert.deepEqual((await menuView(page)).open, []);

  await page.keyboard.press('Control+z');
  assert.deepEqual(await names(page), ['wp2#2', 'wp1#1']);

  await page.keyboard.press('Delete');
  assert.deepEqual(await names(page), ['wp2#2']);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await names(page), ['wp2#2', 'wp1#1']);
  assert.equal(await markers(), 2);
  assert.deepEqual(await toastsShown(page), [
    'Точка удалена (Ctrl+Z — отменить)', '↩ Восстановлена точка: wp1',
    'Точка удалена (Ctrl+Z — отменить)', '↩ Восстановлена точка: wp1',
  ]);

  await t.test('Delete on a target that is gone does nothing', async () => {
    await rightClickAt(page, ...WP2);
    await page.click('#ctx-wpt-delete');
    await toastsShown(page);
    await page.keyboard.press('Delete');
    assert.deepEqual(await names(page), ['wp1#1']);
    assert.deepEqual(await toastsShown(page), []);
    await page.keyboard.press('Control+z');
  });

  await t.test('after the map menu has opened, Delete does nothing', async () => {
    await rightClickAt(page, ...WP1);
    await page.keyboard.press('Escape');
    await rightClickAt(page, ...EMPTY);
    await page.keyboard.press('Escape');
    await toastsShown(page);
    await page.keyboard.press('Delete');
    assert.deepEqual(await names(page), ['wp1#1', 'wp2#2']);
    assert.deepEqual(await toastsShown(page), []);
  });
  assert.deepEqual(errors, []);
});

test('the Delete key closes the menu of the waypoint it deletes, and its properties window', async (t) => {
  const { page, errors } = await start(t);
  await recordToasts(page);

  await rightClickAt(page, ...WP1);
  await page.keyboard.press('Delete');
  assert.deepEqual(await names(page), ['wp2#2']);
  assert.deepEqual((await menuView(page)).open, [], 'no menu stays open for the deleted waypoint');
  await page.keyboard.press('Control+z');
  await toastsShown(page);

  await t.test('an open properties window of the deleted waypoint closes; nothing is saved', async () => {
    await rightClickAt(page, ...WP1);
    await page.click('#ctx-wpt-props');
    await page.waitForSelector('#modal-wpt-props.open');
    await page.click('#statusbar');
    await page.keyboard.press('Delete');
    assert.deepEqual(await names(page), ['wp2#2']);
    assert.equal(await page.$('#modal-wpt-props.open'), null);
    assert.deepEqual(await toastsShown(page), ['Точка удалена (Ctrl+Z — отменить)']);
  });
  assert.deepEqual(errors, []);
});

test('the waypoint menu items: properties, centre, move with and without the lock', async (t) => {
  const { page, errors } = await start(t);
  await recordToasts(page);
  const centre = () => page.evaluate(() => {
    const c = window.__menus.store.map.getCenter();
    return [c.lat, c.lng];
  });
  // Panning moves the map by whole pixels: the waypoint ends within a pixel of the centre.
  const nearWp2 = async () => {
    await page.waitForFunction(([la, ln]) => {
      const map = window.__menus.store.map;
      const p = map.latLngToContainerPoint([la, ln]);
      const size = map.getSize();
      return Math.abs(p.x - size.x / 2) <= 1 && Math.abs(p.y - size.y / 2) <= 1;
    }, WP2, { timeout: 5000 });
    return true;
  };

  await t.test('✏️ Свойства opens the properties window of the target', async () => {
    await rightClickAt(page, ...WP2);
    await page.click('#ctx-wpt-props');
    assert.equal(await page.evaluate(() => document.getElementById('modal-wpt-props').classList.contains('open')), true);
    assert.equal(await page.inputValue('#prop-name'), 'wp2');
    await page.keyboard.press('Escape');
  });

  await t.test('🎯 Центрировать pans to the waypoint, zoom unchanged', async () => {
    await rightClickAt(page, ...WP2);
    await page.click('#ctx-wpt-center');
    assert.equal(await nearWp2(), true);
    assert.equal(await page.evaluate(() => window.__menus.store.map.getZoom()), 13);
    await setView(page, 55.75, 37.62, 13);
  });

  await t.test('✥ Двигать with the lock on only says so', async () => {
    await page.keyboard.press('k');
    await toastsShown(page);
    await rightClickAt(page, ...WP2);
    await page.click('#ctx-wpt-move');
    assert.deepEqual(await toastsShown(page), ['🔒 Объекты заблокированы']);
    assert.equal(await page.evaluate(() => window.__menus.store.waypoints[1].marker.dragging.enabled()), false);
    assert.deepEqual(await centre(), [55.75, 37.62]);
    await page.keyboard.press('k');
    await toastsShown(page);
  });

  await t.test('✥ Двигать without the lock: draggable, map at the waypoint, hint', async () => {
    await rightClickAt(page, ...WP2);
    await page.click('#ctx-wpt-move');
    assert.deepEqual(await toastsShown(page), ['Перетащите точку в нужное место']);
    assert.equal(await nearWp2(), true);
    assert.equal(await page.evaluate(() => window.__menus.store.waypoints[1].marker.dragging.enabled()), true);
  });
  assert.deepEqual(errors, []);
});

test('copying coordinates: to the clipboard when allowed, the toast also when it fails', async (t) => {
  const cases = [
    { name: 'clipboard allowed', permit: true },
    { name: 'clipboard refused', refuse: 'reject' },
    { name: 'no clipboard at all', refuse: 'missing' },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const { page, context, errors } = await start(tt);
      if (c.permit) await context.grantPermissions(['clipboard-read', 'clipboard-write']);
      if (c.refuse === 'reject') {
        await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError')); });
      } else if (c.refuse === 'missing') {
        await page.evaluate(() => Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined, configurable: true }));
      }
      await recordToasts(page);
      await rightClickAt(page, ...WP1);
      await page.click('#ctx-wpt-copy');
      // the map menu copies its own position the same way
      await rightClickAt(page, ...EMPTY);
      const at = (await menuView(page)).latlng;
      await page.click('#ctx-map-copy');
      const mapText = `${at.lat.toFixed(5)}, ${at.lng.toFixed(5)}`;
      assert.deepEqual(await toastsShown(page), ['Скопировано: 55.75000, 37.62000', `Скопировано: ${mapText}`]);
      if (c.permit) assert.equal(await page.evaluate(() => navigator.clipboard.readText()), mapText);
      await page.evaluate(() => new Promise((r) => setTimeout(r, 0))); // let a refusal settle
      assert.deepEqual(errors, []);
    });
  }
});

test('a table row opens the waypoint menu for its waypoint, without closing the map menu', async (t) => {
  const { page } = await start(t);
  await page.click('#lbl-wpts');
  await page.waitForSelector('#wpt-tbody tr[data-idx="1"]');
  await rightClickAt(page, ...EMPTY);
  const row = page.locator('#wpt-tbody tr[data-idx="1"]');
  const box = await row.boundingBox();
  const at = { x: Math.round(box.x + 40), y: Math.round(box.y + box.height / 2) };
  await page.mouse.click(at.x, at.y, { button: 'right' });
  const v = await menuView(page);
  assert.deepEqual({ open: v.open.sort(), target: v.target }, { open: ['ctx-menu', 'ctx-menu-map'], target: 'wp2' });
  assert.deepEqual([v.boxes['ctx-menu'].left, v.boxes['ctx-menu'].top], [at.x, at.y]);
  await page.click('#ctx-wpt-delete');
  assert.deepEqual(await names(page), ['wp1#1']);
});
