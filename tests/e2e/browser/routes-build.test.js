// Building routes from waypoint clicks in Chromium, the building panel, undo, the route
// list with legs and hemisphere letters, drag and drop of control points, deletion.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startGeoProbe, clickAt, dblclickAt, routeState, isShown, pagePoint } from './tracks-routes-probe.js';

const browser = useBrowser();

const WP = [[55.70, 37.50], [55.78, 37.62], [55.72, 37.75], [55.80, 37.45]];

// Adds waypoints wp1.. at the given points through the waypoint mode, back to "hand".
async function addWaypoints(page, points) {
  await page.keyboard.press('w');
  for (const p of points) await clickAt(page, ...p);
  await page.keyboard.press('Escape');
}

const clickWaypoint = (page, i) => clickAt(page, ...WP[i]);
const buildRows = (page) => page.$$eval('#route-build-kp-list .rte-build-row', (rows) => rows.map((r) => r.querySelector('.rte-build-text').textContent));

test('a route from wp1, wp2, wp3 with an empty name field; double click on a waypoint adds it twice', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await addWaypoints(page, WP.slice(0, 3));
  await recordToasts(page);
  await page.click('#btn-rte');
  let s = await routeState(page);
  assert.equal(s.mode, 'route');
  assert.equal(s.building, 1);
  assert.equal((await toastsShown(page)).at(-1), '⚑ Кликайте по точкам (КП) для добавления в маршрут. Двойной клик — завершить');
  // a click on the map itself only warns
  await clickAt(page, 55.76, 37.55);
  assert.equal((await toastsShown(page)).at(-1), '⚠ Кликайте по существующим точкам (КП)');
  for (const i of [0, 1, 2]) await clickWaypoint(page, i);
  await page.click('#lbl-routes');
  assert.equal(await page.inputValue('#route-build-name'), 'Маршрут 1');
  assert.equal(await page.textContent('#route-build-count'), '3');
  assert.match(await page.textContent('#route-build-dist'), /^\d+\.\d км$/);
  const wps = await page.evaluate(() => window.__geo.store.waypoints.map((w) => [w.name, w.lat, w.lng]));
  assert.deepEqual(await buildRows(page), wps.map(([n, la, ln], i) => `${i + 1}. ${n} ${la.toFixed(4)}, ${ln.toFixed(4)}`));
  // the control points are copies of the waypoints' positions
  assert.deepEqual((await routeState(page)).routes[0].points, wps.map(([, lat, lng]) => ({ lat, lng })));
  await page.fill('#route-build-name', '   ');
  await page.click('#route-build-finish');
  s = await routeState(page);
  assert.equal(s.building, null);
  assert.equal(s.mode, 'hand');
  assert.deepEqual(s.routes.map((r) => [r.name, r.labels, r.color, r.lineOnMap]), [['Маршрут 1', ['wp1', 'wp2', 'wp3'], '#df4a4a', true]]);
  assert.match((await toastsShown(page)).at(-1), /^✓ Маршрут: Маршрут 1 · \d+\.\d км · 3 КП$/);
  assert.equal(await isShown(page, '#route-build-panel'), false);
  assert.equal(await page.textContent('#route-list .rte-summary'), (await page.textContent('#route-list .rte-summary')).match(/^3 КП · \d+\.\d км ▸$/)[0]);

  // suspended building: a click on a waypoint opens its quick rename, not the route
  await page.keyboard.press('r');
  await page.keyboard.press('Escape');
  await clickWaypoint(page, 0);
  assert.equal((await routeState(page)).routes[1].points.length, 0);
  assert.equal(await isShown(page, '.leaflet-popup'), true, 'the quick rename is open');
  // R resumes the route being built
  await page.keyboard.press('Escape');
  await clickAt(page, 55.60, 37.90); // closes the popup
  await page.waitForSelector('.leaflet-popup', { state: 'detached' }); // after its fade-out
  await page.keyboard.press('r');
  assert.match((await toastsShown(page)).at(-1), /^⚑ Продолжение маршрута «Маршрут 2»/);
  assert.equal((await routeState(page)).routes.length, 2, 'no second half-built route');
  const p = await pagePoint(page, ...WP[1]);
  // (the double click still zooms the map in: its end is awaited below)
  await page.evaluate(() => { window.__zoomEnded = new Promise((r) => window.__geo.store.map.once('zoomend', r)); });
  await page.mouse.dblclick(p.x, p.y);
  s = await routeState(page);
  assert.deepEqual(s.routes[1].labels, ['wp2', 'wp2']);
  assert.equal(s.building, 2, 'a double click on a waypoint does not finish');
  await page.evaluate(() => window.__zoomEnded);
  await clickWaypoint(page, 2);
  await dblclickAt(page, 55.76, 37.55);
  s = await routeState(page);
  assert.equal(s.building, null);
  assert.deepEqual(s.routes[1].labels, ['wp2', 'wp2', 'wp3']);
  assert.deepEqual(app.errors, []);
});

test('building list: removing the only point removes the line; Ctrl+Z while building and after finishing', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await addWaypoints(page, WP.slice(0, 3));
  await recordToasts(page);
  await page.keyboard.press('r');
  await clickWaypoint(page, 0);
  assert.equal((await routeState(page)).routes[0].lineOnMap, true);
  await page.click('#lbl-routes');
  await page.click('#route-build-kp-list .rte-del');
  let s = await routeState(page);
  assert.deepEqual(s.routes[0].points, []);
  assert.equal(s.routes[0].hasLine, false);
  assert.deepEqual(await buildRows(page), []);
  assert.equal(await page.textContent('#route-build-count'), '0');
  await page.click('#modal-routes .modal-close');
  await clickWaypoint(page, 1);
  s = await routeState(page);
  assert.equal(s.routes[0].lineOnMap, true, 'the next click makes a new line');

  await clickWaypoint(page, 2);
  await toastsShown(page);
  await page.keyboard.press('Control+z');
  assert.equal((await toastsShown(page)).at(-1), '↩ Отменено: точка маршрута');
  assert.deepEqual((await routeState(page)).routes[0].labels, ['wp2']);
  await clickWaypoint(page, 0);
  await page.evaluate(() => window.__geo.routes.finishRouteDraw());
  await page.keyboard.press('Control+z');
  s = await routeState(page);
  assert.deepEqual(s.routes[0].labels, ['wp2', 'wp1'], 'after finishing, undo of the route points does nothing');
  // the first of three default labels removed leaves КП2 and КП3
  await page.evaluate(() => {
    const { routes, bus } = window.__geo;
    routes.createRouteFromPoints([{ lat: -33.8688, lng: -70.6693 }, { lat: -33.9, lng: -70.7 }, { lat: -34, lng: -70.8 }], '');
    bus.emit('routes-changed');
  });
  await page.keyboard.press('r');
  assert.equal((await routeState(page)).building, 3);
  for (const i of [0, 1, 2]) await page.evaluate(([la, ln]) => window.__geo.routes.addRoutePoint({ lat: la, lng: ln }), WP[i]);
  await page.evaluate(() => window.__geo.routes.removeRouteBuildPoint(0));
  assert.deepEqual((await routeState(page)).routes[2].labels, ['КП2', 'КП3']);
  assert.deepEqual(app.errors, []);
});

test('route list: legs, southern and western positions, visibility, centre when hidden, point and route deletion', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await page.evaluate(() => {
    const { routes, bus } = window.__geo;
    routes.createRouteFromPoints([{ lat: -33.8688, lng: -70.6693 }, { lat: -33.8688, lng: -69.6693 }, { lat: -32.8688, lng: -69.6693 }], 'Атакама <ночь>', ['Старт', '', null]);
    routes.createRouteFromPoints([{ lat: 55.7, lng: 37.5 }, { lat: 55.8, lng: 37.6 }], '');
    bus.emit('routes-changed');
  });
  await page.click('#lbl-routes');
  const header = '#route-list .rte-block:nth-child(1) .rte-header';
  assert.equal(await page.inputValue('#route-name-1'), 'Атакама <ночь>');
  assert.equal(await isShown(page, '#route-list .rte-block:nth-child(1) .rte-kp-list'), false);
  await page.click(`${header} .rte-summary`);
  assert.equal(await page.textContent(`${header} .rte-arrow`), '▾');
  const rows = await page.$$eval('#route-list .rte-block:nth-child(1) .rte-kp-row', (rs) => rs.map((r) => [
    r.querySelector('.rte-kp-chip').textContent, r.querySelector('.rte-kp-pos').textContent, r.querySelector('.rte-kp-leg').textContent,
  ]));
  assert.deepEqual(rows, [
    ['Старт', '33.8688°S 70.6693°W', '—'],
    ['КП2', '33.8688°S 69.6693°W', '92.3 км · 90°'],
    ['КП3', '32.8688°S 69.6693°W', '111.2 км · 0°'],
  ]);
  // clicks on the name field and the buttons do not close the list
  await page.click('#route-name-1');
  assert.equal(await page.textContent(`${header} .rte-arrow`), '▾');

  await page.click(`${header} button[title="Скрыть/показать"]`);
  let s = await routeState(page);
  assert.equal(s.routes[0].hidden, true);
  assert.equal(s.routes[0].lineOnMap, false);
  assert.equal((await toastsShown(page)).at(-1), 'Маршрут скрыт: Атакама <ночь>');
  assert.equal(await page.textContent(`${header} .rte-arrow`), '▾', 'hiding does not rebuild the list');
  await page.click(`${header} button[title="Центрировать"]`);
  const center = await page.evaluate(() => window.__geo.store.map.getCenter());
  assert.ok(Math.abs(center.lat - -33.3688) < 0.3 && Math.abs(center.lng - -70.1693) < 0.3, JSON.stringify(center));
  assert.equal((await routeState(page)).routes[0].lineOnMap, false, 'centring does not show it');
  assert.equal((await toastsShown(page)).at(-1), 'Переход к маршруту: Атакама <ночь>');

  await page.click('#route-list .rte-block:nth-child(1) .rte-kp-row:nth-child(2) .rte-del');
  s = await routeState(page);
  assert.deepEqual(s.routes[0].labels, ['Старт', 'КП3']);
  assert.equal((await toastsShown(page)).at(-1), 'Точка маршрута удалена');
  assert.equal(await isShown(page, '#route-list .rte-block:nth-child(1) .rte-kp-list'), false, 'rebuilt and closed');
  await page.click(`${header} .rte-summary`);
  await page.click('#route-list .rte-block:nth-child(1) .rte-kp-row:nth-child(1) .rte-del');
  assert.equal((await toastsShown(page)).at(-1), 'Минимум 2 точки в маршруте');
  assert.equal((await routeState(page)).routes[0].points.length, 2);

  // rename through the field: trimmed, blank keeps the old name
  await page.fill('#route-name-2', '  Вечер  ');
  await page.press('#route-name-2', 'Enter');
  assert.equal((await routeState(page)).routes[1].name, 'Вечер');
  assert.equal((await toastsShown(page)).at(-1), 'Маршрут переименован: Вечер');
  await page.fill('#route-name-2', '  ');
  await page.press('#route-name-2', 'Enter');
  assert.equal((await routeState(page)).routes[1].name, 'Вечер');
  assert.equal(await page.inputValue('#route-name-2'), 'Вечер');

  await page.click('#route-list .rte-block:nth-child(1) .rte-header button[title="Удалить"]');
  s = await routeState(page);
  assert.deepEqual(s.routes.map((r) => r.id), [2]);
  assert.equal((await toastsShown(page)).at(-1), 'Маршрут удалён');
  assert.deepEqual(app.errors, []);
});

test('drag and drop of control points orders 2, 3, 1, 4 and 1, 4, 2, 3; a drop on another route is ignored', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  const make = () => page.evaluate(() => {
    const { routes, store, bus } = window.__geo;
    for (const r of [...store.routes]) routes.deleteRoute(r.id);
    routes.createRouteFromPoints([1, 2, 3, 4].map((i) => ({ lat: 55 + i / 10, lng: 37 })), 'Четыре');
    routes.createRouteFromPoints([{ lat: 50, lng: 30 }, { lat: 51, lng: 30 }], 'Другой');
    bus.emit('routes-changed');
  });
  const open = async () => {
    for (const n of [1, 2]) await page.click(`#route-list .rte-block:nth-child(${n}) .rte-summary`);
  };
  const row = (block, i) => `#route-list .rte-block:nth-child(${block}) .rte-kp-row:nth-child(${i})`;
  const labels = () => page.evaluate(() => window.__geo.store.routes[0].labels.join(','));
  await page.click('#lbl-routes');
  const cases = [
    { from: row(1, 1), to: row(1, 3), want: 'КП2,КП3,КП1,КП4' },
    { from: row(1, 4), to: row(1, 2), want: 'КП1,КП4,КП2,КП3' },
    { from: row(1, 2), to: row(1, 2), want: 'КП1,КП2,КП3,КП4' },
    { from: row(1, 1), to: row(2, 2), want: 'КП1,КП2,КП3,КП4' },
  ];
  for (const c of cases) {
    await make();
    await open();
    await page.dragAndDrop(c.from, c.to);
    assert.equal(await labels(), c.want, `${c.from} -> ${c.to}`);
  }
  // the line follows the new order
  await make();
  await open();
  await page.dragAndDrop(row(1, 1), row(1, 3));
  const line = await page.evaluate(() => window.__geo.routes.routeLine(window.__geo.store.routes[0]).getLatLngs().map((p) => p.lat));
  assert.deepEqual(line, [55.2, 55.3, 55.1, 55.4]);
  assert.deepEqual(app.errors, []);
});

test('deleting the route being built hides the building panel and returns to "hand"; names stay literal', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await page.evaluate(() => {
    window.__geo.waypoints.addWaypoint({ lat: 55.7, lng: 37.5 }, '<b>КП</b>&1');
  });
  await recordToasts(page);
  await page.keyboard.press('r');
  await clickWaypoint(page, 0);
  await page.click('#lbl-routes');
  assert.equal(await isShown(page, '#route-build-panel'), true);
  assert.equal(await page.$eval('#route-build-kp-list b', (b) => b.textContent), '<b>КП</b>&1');
  await page.evaluate(() => window.__geo.routeWindow.updateRouteList());
  await page.click('#route-list .rte-block:nth-child(1) .rte-summary');
  assert.equal(await page.$eval('#route-list .rte-kp-chip', (el) => el.textContent), '<b>КП</b>&1');
  await page.click('#route-list .rte-header button[title="Удалить"]');
  const s = await routeState(page);
  assert.deepEqual(s.routes, []);
  assert.equal(s.building, null);
  assert.equal(s.mode, 'hand');
  assert.equal(await isShown(page, '#route-build-panel'), false);
  assert.equal(await page.$eval('#route-list', (el) => el.textContent), 'Маршрутов нет. Нажмите «+ Новый маршрут»');
  assert.deepEqual(app.errors, []);
});
