// The working state survives a reload through local storage; a foreign or broken stored
// document leaves the page empty and working, is kept as a copy and is not overwritten by
// the empty map; a stored value of a wrong type costs only that value.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startPersistProbe, waitStartup, dataSummary } from './persist-probe.js';

const browser = useBrowser();

// A working state made through the features' own operations: two sets (the second
// hidden), waypoints with a device symbol name, a description and no radius, a timed
// track, a hidden track with point size 0, a finished route, a route still being built
// and a new track still being drawn; settings, base layer and view changed.
async function buildWorkingState(page) {
  await page.evaluate(() => {
    const p = window.__persistProbe;
    const set = (id, v) => { const el = document.getElementById(id); el.value = v; el.dispatchEvent(new Event('input')); };
    set('setting-radius-opacity', '40');
    set('setting-icon-size', '24');
    set('setting-color-wpt', '#123456');
    set('setting-default-radius', '75');
    p.addWaypoint({ lat: 55.70, lng: 37.50 }, 'КП1 <b>', { desc: 'брод', icon: 'flag, red' });
    p.addWaypoint({ lat: 55.71, lng: 37.52 }, null, { radius: 0 });
    p.createWaypointSet('Резерв');
    const hidden = p.addWaypoint({ lat: 55.72, lng: 37.54 }, 'скрытая');
    p.toggleSetVisibility(hidden.setId);
    const t1 = p.createTrackFromPoints([{ lat: 55.6, lng: 37.4 }, { lat: 55.61, lng: 37.42 }, { lat: 55.62, lng: 37.45 }], 'Заезд', { width: 5 });
    t1.pointsData = [{ time: '2024-05-01T07:00:00Z', ele: 150, speed: 4 }, {}, { time: '2024-05-01T07:05:00Z', hr: 130 }];
    const t2 = p.createTrackFromPoints([{ lat: 55.5, lng: 37.3 }, { lat: 55.51, lng: 37.31 }], 'Скрытый', { pointSize: 0 });
    t2.visible = false;
    p.createRouteFromPoints([{ lat: 55.7, lng: 37.5 }, { lat: 55.71, lng: 37.52 }], 'Этап 1', ['Старт', 'Финиш']);
    p.store.importedGpxFiles.push({ name: 'a.gpx', content: '<gpx/>', importedAt: '2024-05-01T07:00:00.000Z', source: 'desktop', syncedAt: null });
    p.startNewRoute();
    p.addRoutePoint({ lat: 55.8, lng: 37.6 }, 'КП9');
    p.startNewTrack();
    p.addTrackPoint({ lat: 55.9, lng: 37.7 });
    p.setLayer('OpenTopoMap');
    p.store.map.setView([55.65, 37.45], 12);
  });
}

test('a reload restores the whole working state from local storage', async (t) => {
  const app = await startPersistProbe(browser, t);
  const { page } = app;
  await waitStartup(page);
  await buildWorkingState(page);
  const before = await dataSummary(page);
  // Nothing written by hand: the page writes when it goes away.
  await page.reload();
  await app.waitReady();
  await waitStartup(page);
  const after = await dataSummary(page);

  // The track being drawn for the first time is not kept; the route being built is, as a
  // route; ids and numbers stay, and so do their counters.
  assert.deepEqual(after.tracks, before.tracks.filter((tr) => tr.name !== 'Трек 3'));
  assert.equal(before.tracks.length, 3);
  assert.deepEqual(after.routes, before.routes);
  assert.deepEqual(after.routes.map((r) => r.labels), [['Старт', 'Финиш'], ['КП9']]);
  assert.deepEqual(after.sets, before.sets);
  assert.equal(after.activeSetId, before.activeSetId);
  const symbolWritten = before.waypoints.map((w) => (w.icon === 'flag, red' ? { ...w, icon: '🔴' } : w));
  assert.deepEqual(after.waypoints, symbolWritten);
  assert.deepEqual(after.waypoints.map((w) => [w.name, w.onMap, w.circle]),
    [['КП1 <b>', true, true], ['wp2', true, false], ['скрытая', false, false]]);
  assert.deepEqual(after.counters, before.counters);
  assert.equal(after.undo, 0);
  assert.equal(after.gpxFiles, 1);
  assert.equal(after.layer, 'OpenTopoMap');
  assert.ok(!app.warnings.some((w) => /repaired|unreadable entries/.test(w)), 'what the page wrote restores with nothing to repair');

  const shown = await page.evaluate(() => ({
    opacity: document.getElementById('radius-opacity-val').textContent,
    icon: document.getElementById('icon-size-val').textContent,
    colour: document.getElementById('setting-color-wpt').value,
    radius: document.getElementById('setting-default-radius').value,
    layerLabel: document.getElementById('sb-layer').textContent,
    view: [window.__persistProbe.store.map.getCenter(), window.__persistProbe.store.map.getZoom()],
    drawing: [window.__persistProbe.store.currentTrackDraw, window.__persistProbe.store.currentRouteDraw],
    label: document.querySelector('.wpt-icon-label')?.textContent,
  }));
  assert.deepEqual([shown.opacity, shown.icon, shown.colour, shown.radius], ['40%', '24px', '#123456', '75']);
  assert.equal(shown.layerLabel, 'OpenTopoMap');
  assert.equal(shown.view[1], 12);
  assert.ok(Math.abs(shown.view[0].lat - 55.65) < 1e-6 && Math.abs(shown.view[0].lng - 37.45) < 1e-6);
  assert.deepEqual(shown.drawing, [null, null]);
  assert.equal(shown.label, 'КП1 <b>', 'a name with markup is shown as text');

  // The next objects get fresh numbers and ids.
  const next = await page.evaluate(() => {
    const p = window.__persistProbe;
    const wp = p.addWaypoint({ lat: 1, lng: 1 });
    const tr = p.createTrackFromPoints([{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }]);
    const rt = p.createRouteFromPoints([{ lat: 1, lng: 1 }, { lat: 2, lng: 2 }]);
    return [wp.num, tr.id, rt.id];
  });
  assert.deepEqual(next, [4, 4, 3]);
  assert.deepEqual(app.errors, []);
});

test('a foreign, broken or newer stored document is kept as a copy, the user told, and not overwritten by an empty map', async (t) => {
  const cases = [
    ['{"version":2,"waypoints":[{"lat":1,"lng":2,"num":1}]}', /version/],
    ['{"version":1,"waypoints":[', /not-json/],
    ['[1,2,3]', /not-object/],
  ];
  for (const [text, logged] of cases) {
    await t.test(text.slice(0, 24), async (tt) => {
      const app = await startPersistProbe(browser, tt, { storage: { 'qvl-state': text } });
      await waitStartup(app.page);
      const data = await dataSummary(app.page);
      assert.deepEqual([data.waypoints, data.tracks, data.routes, data.sets], [[], [], [], []]);
      assert.ok(app.warnings.some((w) => /Restore state skipped/.test(w) && logged.test(w)), app.warnings.join('\n'));
      assert.deepEqual(app.errors, []);
      const stored = () => app.page.evaluate(() => [localStorage.getItem('qvl-state'), localStorage.getItem('qvl-state-backup')]);
      assert.deepEqual(await stored(), [text, text], 'a copy is kept under the backup key');
      assert.equal(await app.page.textContent('#toast'), '⚠ Сохранённую сессию не удалось прочитать, копия сохранена в хранилище браузера');
      // The timers and an explicit save leave it while the map is empty.
      assert.deepEqual(await app.page.evaluate(async () => [await window.__persistProbe.saveState(), await window.__persistProbe.saveState({ force: true })]), [false, false]);
      assert.deepEqual(await stored(), [text, text]);
      // The page works and its next save, with data, replaces the foreign document; the copy stays.
      await app.page.evaluate(() => window.__persistProbe.addWaypoint({ lat: 3, lng: 4 }));
      assert.equal(await app.page.evaluate(() => window.__persistProbe.saveState()), true);
      const [now, backup] = await stored();
      assert.deepEqual([JSON.parse(now).version, JSON.parse(now).waypoints.length, backup], [1, 1, text]);
    });
  }
});

test('fields of a wrong type: the rest restores, the original is kept as a copy, the user told, and the next save keeps both', async (t) => {
  const doc = {
    version: 1,
    waypointSets: [{ id: 1, name: 'Набор 1', visible: true }],
    activeSetId: 1,
    waypoints: [
      { lat: 55.7, lng: 37.6, name: { toString: 1 }, num: 1, setId: 1, desc: ['не текст'] },
      { lat: 55.71, lng: 37.61, name: 'КП2', num: 2, setId: { id: 1 } },
    ],
    tracks: [{ id: 1, name: 'Заезд', points: [{ lat: 55, lng: 37 }, { lat: 55.1, lng: 37.1 }], pointsData: [{ ele: { v: 1 }, time: '2024-05-01T07:00:00Z' }, {}] }],
    routes: [{ id: 1, name: 'Этап', points: [{ lat: 55, lng: 37 }, { lat: 55.1, lng: 37.1 }], labels: [{ toString: 1 }, 'Финиш'] }],
  };
  const app = await startPersistProbe(browser, t, { storage: { 'qvl-state': doc } });
  await waitStartup(app.page);
  const data = await dataSummary(app.page);
  assert.deepEqual(data.waypoints.map((w) => [w.name, w.desc, w.setId, w.onMap]), [['wp1', '', 1, true], ['КП2', '', null, true]]);
  assert.deepEqual(data.tracks.map((tr) => [tr.name, tr.points, tr.pointsData]), [['Заезд', 2, [{ time: '2024-05-01T07:00:00Z' }, {}]]]);
  assert.deepEqual(data.routes.map((r) => [r.name, r.labels]), [['Этап', ['', 'Финиш']]]);
  assert.deepEqual(app.errors, []);
  // Name and description of waypoint 1, set id of waypoint 2, a point's height, a route label.
  assert.equal(await app.page.textContent('#toast'), '⚠ Сессия восстановлена с исправленными полями (5), копия сохранена в хранилище браузера');
  const backup = () => app.page.evaluate(() => JSON.parse(localStorage.getItem('qvl-state-backup')));
  assert.deepEqual(await backup(), doc, 'the document is kept as it was stored');
  assert.equal(await app.page.evaluate(() => window.__persistProbe.saveState()), true);
  const stored = JSON.parse(await app.page.evaluate(() => localStorage.getItem('qvl-state')));
  assert.deepEqual([stored.waypoints.length, stored.tracks.length, stored.routes.length], [2, 1, 1]);
  assert.equal(stored.waypoints[0].name, 'wp1');
  assert.deepEqual(await backup(), doc, 'the save writes over the repaired state, not over its copy');
});

test('a document with entries to repair: counters raised, unknown sets, no counters at all', async (t) => {
  const doc = {
    version: 1,
    counters: { wpCounter: 2, trackIdCounter: 1, waypointSetIdCounter: 1 },
    waypointSets: [{ id: 4, name: 'Четвёртый', visible: true }],
    activeSetId: 0,
    waypoints: [
      { lat: 55.7, lng: 37.6, name: 'в наборе', num: 7, setId: 4 },
      { lat: 55.71, lng: 37.61, name: 'без набора', num: 3, setId: 99 },
      { lat: 'сломано', lng: 1 },
    ],
    tracks: [{ id: 6, name: 'T', points: [{ lat: 55, lng: 37 }, { lat: 55.1, lng: 37.1 }] }],
    routes: [{ id: 2, name: 'R', points: [{ lat: 55, lng: 37 }, { lat: 55.1, lng: 37.1 }] }],
  };
  const app = await startPersistProbe(browser, t, { storage: { 'qvl-state': doc } });
  await waitStartup(app.page);
  const data = await dataSummary(app.page);
  assert.deepEqual(data.sets, [{ id: 4, name: 'Четвёртый', visible: true, members: [7] }]);
  assert.equal(data.activeSetId, 4);
  assert.deepEqual(data.waypoints.map((w) => [w.name, w.setId, w.onMap]), [['в наборе', 4, true], ['без набора', 99, true]]);
  assert.deepEqual(data.counters, [8, 7, 3, 5], 'no number or id in use is handed out again');
  assert.deepEqual(data.routes[0].labels, ['КП1', 'КП2']);
  assert.ok(app.warnings.some((w) => /unreadable entries/.test(w)), app.warnings.join('\n'));
  // What was left out is not lost: the stored document is kept as it was.
  assert.equal(await app.page.textContent('#toast'), '⚠ Сессия восстановлена без повреждённых записей (1), копия сохранена в хранилище браузера');
  assert.deepEqual(JSON.parse(await app.page.evaluate(() => localStorage.getItem('qvl-state-backup'))), doc);
});

test('applying a document while objects are locked makes waypoints that cannot be dragged', async (t) => {
  const app = await startPersistProbe(browser, t);
  await waitStartup(app.page);
  const draggable = await app.page.evaluate(() => {
    const p = window.__persistProbe;
    p.toggleLock();
    p.applyState({ version: 1, waypointSets: [{ id: 1, name: 'A' }], waypoints: [{ lat: 55.7, lng: 37.6, num: 1, setId: 1 }] });
    const locked = p.store.waypoints.map((w) => w.marker.dragging.enabled());
    p.toggleLock();
    return [locked, p.store.waypoints.map((w) => w.marker.dragging.enabled())];
  });
  assert.deepEqual(draggable, [[false], [true]]);
  const refused = await app.page.evaluate(() => {
    const p = window.__persistProbe;
    const n = p.store.waypoints.length;
    let error = '';
    try { p.applyState(null); } catch (e) { error = e.message; }
    return [error, p.store.waypoints.length === n];
  });
  assert.match(refused[0], /not a state document/);
  assert.equal(refused[1], true, 'a refused document changes nothing');
});

test('a restore shows the waypoints at once: DOM markers below the canvas limit, none made past it', async (t) => {
  const cases = [{ count: 100, onCanvas: false, put: 100 }, { count: 400, onCanvas: true, put: 0 }];
  for (const c of cases) {
    await t.test(`${c.count} waypoints`, async (tt) => {
      const doc = {
        version: 1,
        waypointSets: [{ id: 1, name: 'Набор 1', visible: true }],
        activeSetId: 1,
        waypoints: Array.from({ length: c.count }, (_, i) => ({ lat: 55.5 + (i % 20) / 100, lng: 37.5 + Math.floor(i / 20) / 100, name: `КП${i + 1}`, num: i + 1, setId: 1 })),
      };
      const app = await startPersistProbe(browser, tt, {
        storage: { 'qvl-state': doc },
        // Every marker put on the page from the first script on.
        beforeLoad: (a) => a.context.addInitScript(() => {
          window.__markersPut = 0;
          new MutationObserver((list) => {
            for (const m of list) for (const n of m.addedNodes) if (n.classList?.contains('leaflet-marker-icon')) window.__markersPut += 1;
          }).observe(document, { childList: true, subtree: true });
        }),
      });
      await waitStartup(app.page);
      const r = await app.page.evaluate(() => {
        const { shown, onCanvas } = window.__persistProbe.waypointDisplayState();
        return { shown, onCanvas, put: window.__markersPut };
      });
      assert.deepEqual(r, { shown: c.count, onCanvas: c.onCanvas, put: c.put });
      assert.deepEqual(app.errors, []);
    });
  }
});
