// 20,000 waypoints from a GPX file: drawn on the canvas at their places with their labels,
// and each one still a marker to the user: hover gives the real marker, click opens its
// quick rename, drag moves it (not while locked), a right click opens its menu; a hidden
// set leaves the canvas empty.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startWptProbe, recordToasts, toastsShown, pagePoint } from './waypoints-probe.js';
import { waypointsGpx } from './waypoints-many-gpx.js';

const browser = useBrowser();
const COUNT = 20000;

const state = (page) => page.evaluate(() => window.__wpt.waypointDisplayState());

// Until the canvas has drawn everything asked of it (the icons come in time slices).
async function drawn(page) {
  await page.waitForFunction(() => !window.__wpt.waypointDisplayState().drawing);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// Pixels of the geodata canvas around a page point: [r, g, b, a] at each offset.
const pixels = (page, at, offsets) => page.evaluate(([p, offs]) => {
  const canvas = document.querySelector('.leaflet-overlay-pane canvas');
  const r = canvas.getBoundingClientRect();
  const ctx = canvas.getContext('2d');
  const scale = canvas.width / r.width;
  return offs.map(([dx, dy]) => [...ctx.getImageData(Math.round((p.x + dx - r.left) * scale), Math.round((p.y + dy - r.top) * scale), 1, 1).data]);
}, [at, offsets]);

// Until no waypoint keeps its DOM marker over the canvas.
async function unpinned(page) {
  await page.waitForFunction(() => window.__wpt.waypointDisplayState().pinned.length === 0);
  await drawn(page);
}

const facts = (page, name) => page.evaluate((n) => {
  const w = window.__wpt.store.waypoints.find((x) => x.name === n);
  return { lat: w.lat, lng: w.lng, num: w.num, color: w.color };
}, name);

const hex = (c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
const near = (a, b, tol = 40) => a.every((v, i) => Math.abs(v - b[i]) <= tol);

test('20,000 waypoints: on the canvas at their places, each one a marker to the user', async (t) => {
  const app = await startWptProbe(browser, t, { viewport: { width: 1400, height: 900 } });
  const { page } = app;
  await recordToasts(page);
  await page.evaluate((text) => window.__wpt.loaders.loadGPXFile(text, 'many.gpx'), waypointsGpx(COUNT));
  await page.evaluate(() => window.__wpt.frame.closeAllModals());
  let s = await state(page);
  assert.equal(s.shown, COUNT);
  assert.equal(s.onCanvas, true);
  assert.deepEqual(await toastsShown(page), [`✓ GPX: ${COUNT} точек, 0 треков, 0 маршрутов — many.gpx`]);

  // Close enough that the icons stand apart: a few dozen in view among the 20,000.
  const target = 'КП10101';
  const at = await facts(page, target);
  await page.evaluate(([la, ln]) => window.__wpt.store.map.setView([la, ln], 14, { animate: false }), [at.lat, at.lng]);
  await drawn(page);
  s = await state(page);
  assert.equal(s.domMarkers, 0, 'no DOM marker until the pointer comes');

  await t.test('icons and labels are drawn at their places', async () => {
    for (const name of [target, 'КП10102', 'КП10243']) {
      const f = await facts(page, name);
      const p = await pagePoint(page, f.lat, f.lng);
      // Inside the disc below the symbol: the waypoint's colour; its white ring; beside it
      // the label's white text somewhere in its box.
      const [inside, ring] = await pixels(page, p, [[0, 7], [0, -11]]);
      assert.ok(near(inside.slice(0, 3), hex(f.color)), `${name} disc ${inside} ≠ ${f.color}`);
      assert.ok(ring[0] > 200 && ring[1] > 200 && ring[2] > 200, `${name} ring ${ring}`);
      const label = await pixels(page, p, Array.from({ length: 40 }, (_, i) => [16 + (i % 20) * 2, -8 + Math.floor(i / 20) * 4]));
      assert.ok(label.some(([r, g, b, a]) => a > 200 && r > 200 && g > 200 && b > 200), `${name} has a label`);
    }
  });

  await t.test('hover makes the real marker; a click opens its quick rename', async () => {
    const p = await pagePoint(page, at.lat, at.lng);
    await page.mouse.move(p.x, p.y);
    s = await state(page);
    assert.deepEqual(s.pinned, [target]);
    assert.equal(await page.textContent('.leaflet-marker-pane .wpt-icon .wpt-icon-label'), target);
    await page.mouse.click(p.x, p.y);
    await page.waitForSelector(`#wp-rename-${at.num}`);
    await page.fill(`#wp-rename-${at.num}`, 'Брод');
    await page.keyboard.press('Enter');
    assert.equal((await page.evaluate((_num) => window.__wpt.store.waypoints.filter((w) => w.name === 'Брод').map((w) => w.num), at.num)).join(), String(at.num));
    assert.equal(await page.textContent('.leaflet-marker-pane .wpt-icon .wpt-icon-label'), 'Брод');
    await page.mouse.move(p.x + 300, p.y + 200);
    await unpinned(page);
    assert.equal(await page.$$eval('.leaflet-marker-pane .wpt-icon', (e) => e.length), 0);
  });

  // The rename gives the marker a new icon under the still pointer: the browser never saw
  // the pointer enter it, so it sends that icon no mouse-out when the pointer leaves.
  await t.test('a marker renamed under the pointer is let go when the pointer leaves', async () => {
    for (const [k, name] of ['КП10098', 'КП10099', 'КП10100'].entries()) {
      const f = await facts(page, name);
      const p = await pagePoint(page, f.lat, f.lng);
      await page.mouse.move(p.x, p.y);
      await page.mouse.click(p.x, p.y);
      await page.fill(`#wp-rename-${f.num}`, `Новая${k}`);
      await page.keyboard.press('Enter');
      await page.mouse.move(p.x + 300, p.y + 200);
      await unpinned(page);
    }
  });

  await t.test('a right click opens its menu', async () => {
    const f = await facts(page, 'КП10102');
    const p = await pagePoint(page, f.lat, f.lng);
    await page.mouse.click(p.x, p.y, { button: 'right' });
    assert.equal(await page.evaluate(() => document.getElementById('ctx-menu').classList.contains('open')), true);
    await page.keyboard.press('Escape');
  });

  const dragBy = async (name, dx, dy) => {
    const f = await facts(page, name);
    const p = await pagePoint(page, f.lat, f.lng);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    for (let i = 1; i <= 5; i++) await page.mouse.move(p.x + (dx * i) / 5, p.y + (dy * i) / 5);
    await page.mouse.up();
    await page.mouse.move(p.x + dx + 300, p.y + dy + 200);
    return { before: f, after: await facts(page, name), to: { x: p.x + dx, y: p.y + dy } };
  };

  await t.test('dragging moves that waypoint and no other; the lock stops it', async () => {
    const others = await page.evaluate(() => window.__wpt.store.waypoints.filter((w) => w.name !== 'КП10243').map((w) => w.lat + ',' + w.lng).join(';'));
    const moved = await dragBy('КП10243', 80, 60);
    const landed = await pagePoint(page, moved.after.lat, moved.after.lng);
    assert.ok(Math.abs(landed.x - moved.to.x) <= 2 && Math.abs(landed.y - moved.to.y) <= 2, JSON.stringify({ landed, to: moved.to }));
    assert.equal(await page.evaluate(() => window.__wpt.store.waypoints.filter((w) => w.name !== 'КП10243').map((w) => w.lat + ',' + w.lng).join(';')), others);
    await drawn(page);
    const [inside] = await pixels(page, landed, [[0, 7]]);
    assert.ok(near(inside.slice(0, 3), hex(moved.after.color)), 'drawn at its new place');

    await page.click('#btn-lock');
    const locked = await dragBy('КП10102', 80, 60);
    assert.deepEqual([locked.after.lat, locked.after.lng], [locked.before.lat, locked.before.lng]);
    await page.click('#btn-lock');
    const free = await dragBy('КП10102', 80, 60);
    assert.notDeepEqual([free.after.lat, free.after.lng], [free.before.lat, free.before.lng]);
  });

  await t.test('hiding the set leaves the canvas empty; showing it brings them back', async () => {
    const f = await facts(page, 'Брод');
    const p = await pagePoint(page, f.lat, f.lng);
    const setId = await page.evaluate(() => window.__wpt.store.waypointSets[0].id);
    await page.evaluate((id) => window.__wpt.toggleSetVisibility(id), setId);
    await drawn(page);
    assert.equal((await state(page)).shown, 0);
    assert.equal((await pixels(page, p, [[0, 7]]))[0][3], 0);
    await page.mouse.move(p.x, p.y);
    assert.equal(await page.$$eval('.leaflet-marker-pane .wpt-icon', (e) => e.length), 0, 'nothing to hover');
    await page.evaluate((id) => window.__wpt.toggleSetVisibility(id), setId);
    await drawn(page);
    assert.equal((await state(page)).shown, COUNT);
    assert.ok((await pixels(page, p, [[0, 7]]))[0][3] > 200);
  });

  await t.test('F fits the view to waypoints drawn on the canvas too', async () => {
    await page.mouse.move(5, 5);
    await page.keyboard.press('f');
    const seen = await page.evaluate(() => {
      const { store } = window.__wpt;
      const b = store.map.getBounds();
      return store.waypoints.filter((w) => w.setId === store.waypointSets[0].id || !w.setId).every((w) => b.contains([w.lat, w.lng]));
    });
    assert.equal(seen, true);
  });
  assert.deepEqual(app.errors, []);
});

test('the bulk operations: many additions and a restore with one change announcement each', async (t) => {
  const app = await startWptProbe(browser, t);
  const { page } = app;
  const r = await page.evaluate(() => {
    const { store, bus, addWaypointsBulk, restoreWaypointsMapObjects, waypointDisplayState } = window.__wpt;
    let changes = 0;
    bus.on('waypoints-changed', () => { changes += 1; });
    const items = Array.from({ length: 1000 }, (_, i) => ({ latlng: { lat: 55 + i * 1e-3, lng: 37 }, name: i % 2 ? 'Т' + i : null, extra: { radius: i % 3 ? 100 : 0 } }));
    const added = addWaypointsBulk(items);
    const afterAdd = {
      changes, count: store.waypoints.length, first: [added[0].name, added[0].num, added[0].radius], last: [added[999].name, added[999].num],
      counter: store.wpCounter, inSet: store.waypointSets[0].waypoints.length, undo: store.undoStack.length, display: waypointDisplayState(),
    };
    // A restore: records made elsewhere, readied for the map, one of them hidden.
    const records = [{ name: 'Р1', lat: 56, lng: 38, radius: 50, color: '#00ff00', icon: '⬤', num: 2001, setId: null, desc: '' },
      { name: 'Р2', lat: 56.1, lng: 38, radius: 0, color: '#00ff00', icon: '⬤', num: 2002, setId: null, desc: '' }];
    restoreWaypointsMapObjects([{ record: records[0], show: true }, { record: records[1], show: false }]);
    return { afterAdd, restored: [window.__wpt.isOnMap(records[0]), window.__wpt.isOnMap(records[1]), records[0].circle.getRadius(), JSON.stringify(records[1])] };
  });
  assert.deepEqual(r.afterAdd, {
    changes: 1, count: 1000, first: ['wp1', 1, 0], last: ['Т999', 1000], counter: 1001, inSet: 1000, undo: 50,
    display: { shown: 1000, onCanvas: true, pinned: [], domMarkers: 0, drawing: r.afterAdd.display.drawing },
  });
  assert.deepEqual(r.restored.slice(0, 3), [true, false, 50]);
  assert.equal(r.restored[3], '{"name":"Р2","lat":56.1,"lng":38,"radius":0,"color":"#00ff00","icon":"⬤","num":2002,"setId":null,"desc":""}');
  await page.keyboard.press('Control+z');
  assert.equal(await page.evaluate(() => window.__wpt.store.waypoints.length), 999);
  assert.deepEqual(app.errors, []);
});
