// The map menu (its items and the route-undo item) and the look and placement of all
// three menus near the window's edges.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startMenusProbe, setView, rightClickAt, clickAt, menuView, addWaypoints, addTrack, pagePoint } from './menus-probe.js';

const browser = useBrowser();

async function start(t) {
  const app = await startMenusProbe(browser, t);
  await setView(app.page, 55.75, 37.62, 13);
  await recordToasts(app.page);
  return app;
}

const routeItemShown = (page) => page.evaluate(() => !document.getElementById('ctx-undo-route').hidden
  && getComputedStyle(document.getElementById('ctx-undo-route')).display !== 'none');

test('map menu items act at the position of the right click', async (t) => {
  const { page, errors } = await start(t);
  const AT = [55.755, 37.64];

  await t.test('📍 Добавить точку здесь adds a waypoint with the default name', async () => {
    await rightClickAt(page, ...AT);
    const at = (await menuView(page)).latlng;
    await page.click('#ctx-map-add');
    const wps = await page.evaluate(() => window.__menus.store.waypoints.map((w) => [w.name, w.lat, w.lng]));
    assert.deepEqual(wps, [['wp1', at.lat, at.lng]]);
    assert.deepEqual(await toastsShown(page), ['Добавлена точка wp1']);
    assert.deepEqual((await menuView(page)).open, []);
  });

  await t.test('🎯 Центрировать карту pans there, zoom unchanged', async () => {
    await rightClickAt(page, 55.745, 37.60);
    const at = (await menuView(page)).latlng;
    await page.click('#ctx-map-center');
    await page.waitForFunction(([la, ln]) => {
      const map = window.__menus.store.map;
      const p = map.latLngToContainerPoint([la, ln]);
      const size = map.getSize();
      return Math.abs(p.x - size.x / 2) <= 1 && Math.abs(p.y - size.y / 2) <= 1 && map.getZoom() === 13;
    }, [at.lat, at.lng], { timeout: 5000 });
  });

  await t.test('road-routing items are shown (road routing provides them) and get the position', async () => {
    await setView(page, 55.75, 37.62, 13);
    const SPOT = [55.745, 37.66]; // not on wp1
    const shown = () => page.evaluate(() => ['ctx-map-route-from', 'ctx-map-route-to']
      .map((id) => getComputedStyle(document.getElementById(id)).display !== 'none'));
    await page.evaluate(() => {
      window.__routing = [];
      for (const name of ['routingFromHere', 'routingToHere']) {
        window.__menus.frame.setAction(name, (ll) => window.__routing.push([name, ll.lat, ll.lng]));
      }
    });
    await rightClickAt(page, ...SPOT);
    const at = (await menuView(page)).latlng;
    assert.deepEqual(await shown(), [true, true]);
    await page.click('#ctx-map-route-to');
    assert.deepEqual(await page.evaluate(() => window.__routing), [['routingToHere', at.lat, at.lng]]);
  });
  assert.deepEqual(errors, []);
});

test('the route-undo item shows only while a route with points is built in mode "route"', async (t) => {
  const { page } = await start(t);
  const WPS = [[55.75, 37.60], [55.755, 37.65]];
  await addWaypoints(page, WPS);
  const SPOT = [55.745, 37.63];
  const routePoints = () => page.evaluate(() => window.__menus.store.currentRouteDraw?.points.length ?? null);

  await rightClickAt(page, ...SPOT);
  assert.equal(await routeItemShown(page), false, 'navigation mode');
  await page.keyboard.press('Escape');

  await page.keyboard.press('r');
  await rightClickAt(page, ...SPOT);
  assert.equal(await routeItemShown(page), false, 'route without points');
  await page.keyboard.press('Escape'); // closes the menu; Escape also leaves the mode
  await page.keyboard.press('r'); // a new route
  for (const p of WPS) await clickAt(page, ...p);
  assert.equal(await routePoints(), 2);

  await rightClickAt(page, ...SPOT);
  assert.equal(await routeItemShown(page), true, 'route with points in mode "route"');
  await toastsShown(page);
  await page.click('#ctx-undo-route');
  assert.equal(await routePoints(), 1);
  assert.deepEqual(await toastsShown(page), []);
  assert.equal(await page.evaluate(() => window.__menus.store.currentMode), 'route');

  await page.keyboard.press('h'); // building suspended
  await rightClickAt(page, ...SPOT);
  assert.equal(await routeItemShown(page), false, 'mode left');
});

test('menus near the bottom right corner stay inside the window; their look', async (t) => {
  const app = await start(t);
  const { page } = app;
  const vp = page.viewportSize();
  const inside = (b) => b.left >= 0 && b.top >= 0 && b.right <= vp.width && b.bottom <= vp.height;
  const mapBox = await page.locator('#map').boundingBox();
  const corner = { x: Math.round(mapBox.x + mapBox.width - 6), y: Math.round(mapBox.y + mapBox.height - 6) };

  await t.test('map menu', async () => {
    await page.mouse.click(corner.x, corner.y, { button: 'right' });
    const b = (await menuView(page)).boxes['ctx-menu-map'];
    assert.ok(inside(b), JSON.stringify(b));
    assert.ok(b.left <= vp.width - 180 && b.top <= vp.height - 200, JSON.stringify(b));
    await page.keyboard.press('Escape');
  });

  await t.test('waypoint menu', async () => {
    const ll = await page.evaluate(([x, y]) => window.__menus.store.map.containerPointToLatLng([x, y]), [corner.x - mapBox.x - 6, corner.y - mapBox.y - 6]);
    await addWaypoints(page, [[ll.lat, ll.lng]]);
    await rightClickAt(page, ll.lat, ll.lng);
    const v = await menuView(page);
    assert.deepEqual(v.open, ['ctx-menu']);
    const b = v.boxes['ctx-menu'];
    assert.ok(inside(b) && b.left <= vp.width - 180 && b.top <= vp.height - 200, JSON.stringify(b));
    await page.keyboard.press('Escape');
  });

  await t.test('track point menu', async () => {
    const a = await page.evaluate(([x, y]) => window.__menus.store.map.containerPointToLatLng([x, y]), [corner.x - mapBox.x - 230, corner.y - mapBox.y]);
    // its last point 30 px left of the corner's waypoint
    const b = await page.evaluate(([x, y]) => window.__menus.store.map.containerPointToLatLng([x, y]), [corner.x - mapBox.x - 30, corner.y - mapBox.y]);
    await addTrack(page, [[a.lat, a.lng], [b.lat, b.lng]]);
    const p = await pagePoint(page, b.lat, b.lng);
    await page.mouse.click(Math.round(p.x), Math.round(p.y), { button: 'right' });
    const v = await menuView(page);
    assert.deepEqual(v.open, ['ctx-menu-track']);
    const box = v.boxes['ctx-menu-track'];
    assert.ok(inside(box) && box.left <= vp.width - 160 && box.top <= vp.height - 80, JSON.stringify(box));
    await page.keyboard.press('Escape');
  });

  await t.test('look: panels above the windows, items, danger items, separators, hover', async () => {
    await page.click('#lbl-wpts'); // a floating window, which the menu must lie above
    await page.mouse.click(700, 420, { button: 'right' });
    assert.deepEqual((await menuView(page)).open, ['ctx-menu-map']);
    const look = await page.evaluate(() => {
      const css = (el, ...props) => props.map((p) => getComputedStyle(el).getPropertyValue(p)).join(' | ');
      const menu = document.getElementById('ctx-menu-map');
      const win = document.querySelector('#modal-wpts');
      return {
        panel: css(menu, 'position', 'background-color', 'border', 'border-radius', 'box-shadow'),
        minWidth: menu.getBoundingClientRect().width >= 160,
        above: Number(getComputedStyle(menu).zIndex) > Number(getComputedStyle(win).zIndex),
        item: css(menu.querySelector('.ctx-item'), 'font-size', 'color', 'padding'),
        sep: css(menu.querySelector('.ctx-sep'), 'height', 'background-color'),
        danger: css(document.querySelector('#ctx-wpt-delete'), 'color'),
      };
    });
    assert.deepEqual(look, {
      panel: 'fixed | rgb(22, 33, 62) | 1px solid rgb(15, 52, 96) | 6px | rgba(0, 0, 0, 0.5) 0px 4px 16px 0px',
      minWidth: true,
      above: true,
      item: '12px | rgb(192, 216, 255) | 7px 14px',
      sep: '1px | rgb(15, 52, 96)',
      danger: 'rgb(224, 112, 112)',
    });
    await page.hover('#ctx-map-ruler');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('ctx-map-ruler')).backgroundColor), 'rgb(26, 58, 106)');
    await page.evaluate(() => document.getElementById('toast').classList.remove('show'));
    await app.screenshot('menus-map-menu');
    await page.keyboard.press('Escape');
    // the waypoint menu with its danger item under the pointer
    await page.click('#statusbar');
    const wp = await page.evaluate(() => window.__menus.store.waypoints[0]);
    await setView(page, wp.lat, wp.lng, 13);
    await rightClickAt(page, wp.lat, wp.lng);
    await page.hover('#ctx-wpt-delete');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('ctx-wpt-delete')).backgroundColor), 'rgb(58, 26, 26)');
    await app.screenshot('menus-waypoint-menu');
  });
});
