// Road routing against loopback Nominatim and OSRM: resolving the ends (written text,
// coordinates, one lookup), swapping, map picks, the map menu's two items, answers
// without a route, failures, late answers, the ✕-versus-Escape rule, the track made from
// a route and the feature switched off.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import {
  startSearchProbe, fakeNominatim, fakeOsrm, osrmAnswer, answerGate, place, searchRequests, routeRequests, routingView,
  drawnRoute, clickMapAt, OSRM_HOST,
} from './search-probe.js';

const browser = useBrowser();

const TVER = place(56.8587, 35.9176, 'Тверь, городской округ Тверь, Тверская область, Россия');
const KLIN = place(56.3312, 36.7286, 'Клин, городской округ Клин, Московская область, Россия');
const TULA = place(54.1931, 37.6173, 'Тула, городской округ Тула, Тульская область, Россия');
const OTHER_TULA = place(44.0, 40.0, 'Тула, Краснодарский край, Россия');
const PLACES = { Тверь: [TVER], Клин: [KLIN], Тула: [TULA, OTHER_TULA] };

async function start(t, options) {
  const app = await startSearchProbe(browser, t, options);
  await app.page.evaluate(() => window.__search.store.map.setView([56, 37], 7, { animate: false }));
  await recordToasts(app.page);
  await app.page.evaluate(() => window.__search.frame.openModal('modal-routing'));
  return app;
}

// The OSRM fake answers every request with a route between the asked ends; the ends asked
// are kept in `asked`.
function routeServer(tileServer, options = {}) {
  const asked = [];
  const remove = fakeOsrm(tileServer, (a, b) => {
    asked.push([a.lat, a.lng, b.lat, b.lng]);
    return osrmAnswer(a, b, options);
  });
  return { asked, remove };
}

const build = (page) => page.click('#route-build');
const waitToast = (page, text) => page.waitForFunction((s) => window.__toasts.includes(s), text, { timeout: 10000 });
const waitFigures = (page) => page.waitForFunction(() => !document.getElementById('routing-info').hidden);
const lookups = (app) => searchRequests(app.tileServer).map((r) => [r.query.q, r.query.limit]);

test('typed addresses: one lookup each, the route drawn with its figures; swap and hand edits', async (t) => {
  const app = await start(t);
  const { page, tileServer } = app;
  fakeNominatim(tileServer, PLACES);
  const osrm = routeServer(tileServer, { distance: 161234, duration: 90 * 60 });
  await page.fill('#route-from-input', 'Тверь');
  await page.fill('#route-to-input', 'Клин');
  await build(page);
  await waitToast(page, '✓ Маршрут: 161.2 км, 1 ч 30 мин');

  const view = await routingView(page);
  assert.deepEqual([view.from, view.to], ['Тверь (56.8587, 35.9176)', 'Клин (56.3312, 36.7286)']);
  assert.deepEqual([view.distance, view.duration, view.speed, view.infoShown], ['161.2 км', '1 ч 30 мин', '107 км/ч', true]);
  assert.deepEqual(lookups(app), [['Тверь', '1'], ['Клин', '1']]);
  assert.deepEqual(osrm.asked, [[56.8587, 35.9176, 56.3312, 36.7286]]);
  assert.equal(routeRequests(tileServer)[0].url,
    `/${OSRM_HOST}/route/v1/driving/35.9176,56.8587;36.7286,56.3312?overview=full&geometries=geojson`);
  assert.deepEqual(await toastsShown(page), ['Строим маршрут...', '✓ Маршрут: 161.2 км, 1 ч 30 мин']);

  const drawn = await drawnRoute(page);
  assert.deepEqual(drawn.lines.map(({ points, ...look }) => look), [
    { color: '#1a3a6a', weight: 8, opacity: 0.6, dash: null, interactive: false },
    { color: '#4a8adf', weight: 4, opacity: 0.9, dash: '12, 8', interactive: false },
  ]);
  assert.equal(drawn.lines[1].points.length, 8);
  assert.deepEqual(drawn.ends, ['A', 'B']);
  const fitted = await page.evaluate(() => {
    const map = window.__search.store.map;
    const b = map.getBounds();
    return b.contains([56.8587, 35.9176]) && b.contains([56.3312, 36.7286]);
  });
  assert.equal(fitted, true, 'the view holds the route');

  await t.test('⇅ calculates the reversed route without a new lookup', async () => {
    await page.click('#route-swap');
    await waitToast(page, '✓ Маршрут: 161.2 км, 1 ч 30 мин');
    const v = await routingView(page);
    assert.deepEqual([v.from, v.to], ['Клин (56.3312, 36.7286)', 'Тверь (56.8587, 35.9176)']);
    assert.deepEqual(osrm.asked.at(-1), [56.3312, 36.7286, 56.8587, 35.9176]);
    assert.equal(lookups(app).length, 2);
  });

  await t.test('a field edited by hand is looked up again; coordinates need no lookup', async () => {
    await page.fill('#route-from-input', 'Тула');
    await page.fill('#route-to-input', '55.7, 37.6');
    await build(page);
    await page.waitForFunction(() => document.getElementById('route-from-input').value.startsWith('Тула ('));
    for (let i = 0; i < 100 && osrm.asked.length < 3; i++) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual(lookups(app).slice(2), [['Тула', '1']]);
    assert.deepEqual(osrm.asked.at(-1), [54.1931, 37.6173, 55.7, 37.6]);
    assert.equal(await page.inputValue('#route-to-input'), '55.7, 37.6');
  });
  assert.deepEqual(app.errors, []);
});

test('an end chosen from a search result keeps its point over a new lookup of its name', async (t) => {
  const app = await start(t);
  const { page, tileServer } = app;
  // The search box lists the other Тула second; a lookup of "Тула" gives the first.
  fakeNominatim(tileServer, PLACES);
  const osrm = routeServer(tileServer);
  await page.fill('#search-input', 'Тула');
  await page.waitForFunction(() => document.querySelectorAll('#search-results .search-result').length === 2);
  await page.locator('.search-result').nth(1).locator('button[title="Маршрут сюда"]').click();
  assert.deepEqual(await toastsShown(page), ['Точка B задана: Тула']);
  await page.fill('#route-from-input', 'Клин');
  await build(page);
  await waitFigures(page);
  assert.deepEqual(osrm.asked, [[56.3312, 36.7286, 44.0, 40.0]]);
  assert.deepEqual(lookups(app), [['Тула', '5'], ['Клин', '1']]);

  await t.test('a second result made the other end calculates at once', async () => {
    await page.fill('#search-input', 'Тула ');
    await page.waitForFunction(() => !document.getElementById('search-results').hidden
      && document.querySelectorAll('#search-results .search-result').length === 2);
    await page.locator('.search-result').nth(0).locator('button[title="Маршрут отсюда"]').click();
    await page.waitForFunction(() => window.__toasts.some((s) => s.startsWith('✓ Маршрут')));
    assert.deepEqual(osrm.asked.at(-1), [54.1931, 37.6173, 44.0, 40.0]);
  });
});

test('a pick on the map sets the end from the clicked point and does nothing else', async (t) => {
  const { page, tileServer } = await start(t);
  const osrm = routeServer(tileServer);
  await page.keyboard.press('Escape'); // leaves the window closed; the window opens again below
  await page.evaluate(() => window.__search.frame.setMode('waypoint'));
  await page.evaluate(() => window.__search.frame.openModal('modal-routing'));
  await toastsShown(page);
  await page.click('#route-pick-a');
  assert.deepEqual(await toastsShown(page), ['Кликните на карте — точка A']);
  assert.deepEqual((await routingView(page)).picks, [true, false]);
  await page.click('#route-pick-b');
  assert.deepEqual((await routingView(page)).picks, [false, true]);
  await page.click('#route-pick-a');
  await clickMapAt(page, 56.2, 36.4);
  const v = await routingView(page);
  assert.equal(v.pickMode, null);
  assert.deepEqual(v.picks, [false, false]);
  assert.match(v.from, /^56\.\d{5}, 36\.\d{5}$/);
  assert.ok(Math.abs(v.A.lat - 56.2) < 0.01 && Math.abs(v.A.lng - 36.4) < 0.01);
  assert.equal(await page.evaluate(() => window.__search.store.waypoints.length), 0, 'the waypoint mode got no click');
  await page.click('#route-pick-b');
  await clickMapAt(page, 56.6, 36.9);
  assert.match((await routingView(page)).to, /^56\.\d{5}, 36\.\d{5}$/);
  // A calculation the pick started would reach the server before the one asked for below.
  assert.deepEqual(osrm.asked, [], 'a pick does not calculate');
  await clickMapAt(page, 56.0, 36.0);
  assert.equal(await page.evaluate(() => window.__search.store.waypoints.length), 1, 'after the pick clicks work as before');
  await build(page);
  await waitFigures(page);
  assert.equal(osrm.asked.length, 1);
});

test('the map menu: "🟢 Маршрут отсюда" and "🔴 Маршрут сюда"', async (t) => {
  const { page, tileServer } = await start(t);
  const osrm = routeServer(tileServer);
  await page.evaluate(() => window.__search.frame.closeModal('modal-routing'));
  const menuAt = async (lat, lng, item) => {
    await clickMapAt(page, lat, lng, { button: 'right' });
    const at = await page.evaluate(() => window.__search.menus.ctxState().ctxLatLng);
    await page.click(item);
    return at;
  };

  await t.test('B alone: its field, the window and the hint', async () => {
    const at = await menuAt(56.5, 36.5, '#ctx-map-route-to');
    const v = await routingView(page);
    assert.equal(v.to, `${at.lat.toFixed(5)}, ${at.lng.toFixed(5)}`);
    assert.equal(v.open, true);
    assert.deepEqual(await toastsShown(page), ['Точка B выбрана. Укажите точку A']);
    assert.deepEqual(osrm.asked, []);
  });

  await t.test('A then B calculates at once', async () => {
    await page.click('#route-clear');
    await page.evaluate(() => window.__search.frame.closeModal('modal-routing'));
    const a = await menuAt(56.1, 36.1, '#ctx-map-route-from');
    assert.equal((await routingView(page)).open, true);
    assert.equal((await routingView(page)).from, `${a.lat.toFixed(5)}, ${a.lng.toFixed(5)}`);
    assert.deepEqual(await toastsShown(page), ['Точка A выбрана']);
    const b = await menuAt(56.7, 36.9, '#ctx-map-route-to');
    await waitFigures(page);
    assert.deepEqual(osrm.asked, [[a.lat, a.lng, b.lat, b.lng]]);
  });
});

test('answers without a route keep the route drawn before; failures are told', async (t) => {
  const app = await start(t);
  const { page, tileServer } = app;
  const osrm = routeServer(tileServer, { distance: 5000, duration: 600 });
  await page.fill('#route-from-input', '56.1, 36.1');
  await page.fill('#route-to-input', '56.2, 36.2');
  await build(page);
  await waitFigures(page);
  const before = await drawnRoute(page);
  osrm.remove();
  const cases = [
    ['code "NoRoute" with HTTP 400', { status: 400, body: { code: 'NoRoute', message: 'Impossible route between points' } }, 'Маршрут не найден'],
    ['code "NoSegment"', { code: 'NoSegment', message: 'Could not find a matching segment for any coordinate' }, 'Маршрут не найден'],
    ['an empty routes list', { code: 'Ok', routes: [], waypoints: [] }, 'Маршрут не найден'],
    ['HTTP 502 with a page', { status: 502, body: '<html>Bad gateway</html>' }, 'Ошибка запроса маршрута'],
  ];
  for (const [what, answer, toast] of cases) {
    await t.test(what, async () => {
      const remove = fakeOsrm(tileServer, () => answer);
      await toastsShown(page);
      await build(page);
      await waitToast(page, toast);
      assert.deepEqual(await drawnRoute(page), before);
      assert.equal((await routingView(page)).distance, '5.0 км');
      remove();
    });
  }
  assert.ok(app.errors.some((e) => e.includes('OSRM error:')), 'the failure is on the console');

  await t.test('an end that resolves to nothing: "Укажите обе точки маршрута", nothing sent', async () => {
    fakeNominatim(tileServer, {});
    const sent = routeRequests(tileServer).length;
    await page.fill('#route-to-input', 'Нигдеград');
    await toastsShown(page);
    await build(page);
    await waitToast(page, 'Укажите обе точки маршрута');
    assert.equal(routeRequests(tileServer).length, sent);
    assert.deepEqual(await toastsShown(page), ['Укажите обе точки маршрута']);
  });
});

test('a route answer that arrives after a newer one is dropped; so is one after clearing', async (t) => {
  const { page, tileServer } = await start(t);
  const older = answerGate(page, tileServer);
  fakeOsrm(tileServer, async (a, b, rec) => {
    if (a.lat === 56.1) await older.hold(rec); // the first asked, answered last
    return osrmAnswer(a, b, { distance: a.lat === 56.1 ? 1000 : 2000 });
  });
  await page.fill('#route-from-input', '56.1, 36.1');
  await page.fill('#route-to-input', '56.2, 36.2');
  await build(page);
  await page.fill('#route-from-input', '56.3, 36.3');
  await build(page);
  await waitFigures(page);
  await older.release();
  assert.equal((await routingView(page)).distance, '2.0 км');
  assert.deepEqual((await drawnRoute(page)).lines[0].points[0], [56.3, 36.3]);

  await t.test('cleared while the answer is out', async () => {
    await page.fill('#route-from-input', '56.1, 36.1');
    await page.fill('#route-to-input', '56.2, 36.2');
    await build(page);
    await page.click('#route-clear');
    await older.release();
    const v = await routingView(page);
    assert.deepEqual([v.routeDrawn, v.infoShown, v.from, v.to], [false, false, '', '']);
    assert.deepEqual((await drawnRoute(page)).lines, []);
  });
});

test('the window\'s ✕ removes the route, Escape leaves it; "💾 В трек" makes it a track', async (t) => {
  const { page, tileServer } = await start(t);
  routeServer(tileServer, { n: 12 });
  const draw = async () => {
    await page.evaluate(() => window.__search.frame.openModal('modal-routing'));
    await page.fill('#route-from-input', '56.1, 36.1');
    await page.fill('#route-to-input', '56.2, 36.2');
    await build(page);
    await waitFigures(page);
  };
  await draw();
  await page.click('#route-to-track');
  const tracks = await page.evaluate(() => window.__search.store.tracks.map((tr) => [tr.name, tr.points.length]));
  assert.deepEqual(tracks, [['Маршрут по дорогам: 56.1, 36.1 — 56.2, 36.2', 12]]);
  assert.ok((await toastsShown(page)).includes('✓ Трек создан: Маршрут по дорогам: 56.1, 36.1 — 56.2, 36.2'));

  await page.focus('#route-from-input');
  await page.keyboard.press('Escape');
  let v = await routingView(page);
  assert.deepEqual([v.open, v.routeDrawn, v.from], [false, true, '56.1, 36.1']);

  await page.evaluate(() => window.__search.frame.openModal('modal-routing'));
  await page.click('#modal-routing .modal-close');
  v = await routingView(page);
  assert.deepEqual([v.open, v.routeDrawn, v.from, v.to, v.infoShown, v.A, v.B], [false, false, '', '', false, null, null]);
  assert.deepEqual((await drawnRoute(page)), { lines: [], ends: [] });
  assert.equal(await page.evaluate(() => window.__search.store.tracks.length), 1, 'the track stays');
});

test('an empty OSRM host switches road routing off with a message and sends nothing', async (t) => {
  const app = await start(t, { config: { osrm: '' } });
  const { page, tileServer } = app;
  await page.fill('#route-from-input', '56.1, 36.1');
  await page.fill('#route-to-input', 'Клин');
  await build(page);
  await page.waitForFunction(() => window.__toasts.some((s) => s.includes('OSRM')));
  assert.deepEqual(tileServer.requests.filter((r) => !r.tile), []);
  assert.deepEqual(app.externalRequests, []);
});
