// Modes, the object lock and the keyboard of the main view: what each key and
// toolbar button does, the focus rules, and the shortcut help.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startProbe, recordToasts, toastsShown, recordActions, actionCalls } from './frame-probe.js';

const browser = useBrowser();

// Mode as the user sees it: status text, active toolbar buttons, green labels/tags, pointer.
function viewState(page) {
  return page.evaluate(() => {
    const ids = (sel) => [...document.querySelectorAll(sel)].map((e) => e.id).sort();
    return {
      mode: window.__frameProbe.store.currentMode,
      sbMode: document.getElementById('sb-mode').textContent,
      active: ids('#toolbar .active'),
      modeActive: ids('#toolbar .mode-active'),
      crosshair: document.getElementById('map').classList.contains('map-crosshair'),
      locked: window.__frameProbe.store.objectsLocked,
      lockText: document.getElementById('btn-lock').textContent,
    };
  });
}

async function press(page, keys) {
  for (const k of keys) {
    if (k.startsWith('click:')) await page.click(k.slice(6));
    else await page.keyboard.press(k);
  }
}

const HAND = { mode: 'hand', sbMode: 'Навигация', active: ['btn-hand'], modeActive: [], crosshair: false };
const WPT = { mode: 'waypoint', sbMode: 'Добавить точку (клик)', active: ['btn-wpt'], modeActive: ['btn-wpt', 'lbl-wpts'], crosshair: true };
const RULER = { mode: 'ruler', sbMode: 'Линейка', active: ['btn-ruler'], modeActive: [], crosshair: true };

test('mode switching by keys and toolbar: state, toasts and ruler clearing', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await recordActions(page, ['clearRuler']);

  const cases = [
    { name: 'W enters waypoint mode', keys: ['w'], view: WPT, toasts: ['Режим: Добавить точку (клик)'], clears: 0 },
    { name: 'W twice returns to navigation', keys: ['w', 'w'], view: HAND, toasts: ['Режим: Добавить точку (клик)', 'Навигация'], clears: 0 },
    { name: 'upper-case W works too', keys: ['Shift+W'], view: WPT, toasts: ['Режим: Добавить точку (клик)'], clears: 0 },
    { name: 'M twice keeps the ruler', keys: ['m', 'm'], view: RULER, toasts: ['Режим: Линейка', 'Режим: Линейка'], clears: 0 },
    { name: 'H leaves the ruler and clears it', keys: ['m', 'h'], view: HAND, toasts: ['Режим: Линейка', 'Навигация'], clears: 1 },
    { name: 'Space leaves the ruler', keys: ['m', ' '], view: HAND, toasts: ['Режим: Линейка', 'Навигация'], clears: 1 },
    { name: 'Escape leaves the ruler without a toast', keys: ['m', 'Escape'], view: HAND, toasts: ['Режим: Линейка'], clears: 1 },
    { name: 'another mode leaves the ruler', keys: ['m', 'w'], view: WPT, toasts: ['Режим: Линейка', 'Режим: Добавить точку (клик)'], clears: 1 },
    { name: 'toolbar: + tag, then 🧭 (no toast)', keys: ['click:#btn-wpt', 'click:#btn-hand'], view: HAND, toasts: ['Режим: Добавить точку (клик)'], clears: 0 },
    { name: 'toolbar: 📐 twice keeps the ruler', keys: ['click:#btn-ruler', 'click:#btn-ruler'], view: RULER, toasts: ['Режим: Линейка', 'Режим: Линейка'], clears: 0 },
    { name: 'toolbar: + tag twice toggles back', keys: ['click:#btn-wpt', 'click:#btn-wpt'], view: HAND, toasts: ['Режим: Добавить точку (клик)', 'Навигация'], clears: 0 },
    { name: 'Ctrl combinations do nothing', keys: ['Control+w', 'Control+t', 'Control+m', 'Control+k', 'Control+h', 'Control+f', 'Meta+w'], view: HAND, toasts: [], clears: 0 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await press(page, c.keys);
      const { locked, lockText, ...view } = await viewState(page);
      assert.deepEqual(view, c.view);
      assert.deepEqual({ locked, lockText }, { locked: false, lockText: '🔓' });
      assert.deepEqual(await toastsShown(page), c.toasts);
      assert.equal((await actionCalls(page)).length, c.clears, 'clearRuler calls');
      // back to a clean navigation state for the next case
      await page.keyboard.press('Escape');
      await toastsShown(page);
      await actionCalls(page);
    });
  }

  await t.test('a Russian keyboard layout: the key in W\'s place toggles waypoint mode', async () => {
    await page.evaluate(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ц', code: 'KeyW', bubbles: true })));
    assert.equal((await viewState(page)).mode, 'waypoint');
    await page.keyboard.press('Escape');
  });
});

test('the object lock: button, toasts, marker dragging, and it survives mode changes', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  // Two waypoint-like records with real draggable markers, the record shape of the waypoint layer.
  await page.evaluate(() => {
    const { store } = window.__frameProbe;
    for (const [lat, lng] of [[55.7, 37.5], [55.8, 37.7]]) {
      const marker = L.marker([lat, lng], { draggable: true }).addTo(store.map);
      store.waypoints.push({ lat, lng, marker });
    }
  });
  const dragging = () => page.evaluate(() => window.__frameProbe.store.waypoints.map((w) => w.marker.dragging.enabled()));

  await page.keyboard.press('k');
  assert.deepEqual(await toastsShown(page), ['🔒 Объекты заблокированы']);
  assert.deepEqual(await dragging(), [false, false]);
  await page.keyboard.press('w');
  let v = await viewState(page);
  assert.deepEqual([v.locked, v.lockText, v.active], [true, '🔒', ['btn-lock', 'btn-wpt']]);
  // the red look of the lock (after the button's colour transition)
  await page.waitForFunction(() => getComputedStyle(document.getElementById('btn-lock')).backgroundColor === 'rgb(106, 42, 42)',
    null, { timeout: 2000 });

  await page.click('#btn-lock');
  v = await viewState(page);
  assert.deepEqual([v.locked, v.lockText, v.active], [false, '🔓', ['btn-wpt']]);
  assert.deepEqual(await dragging(), [true, true]);
  assert.deepEqual(await toastsShown(page), ['Режим: Добавить точку (клик)', '🔓 Объекты разблокированы']);
});

test('keys that start other features run their actions; Z and S only with Ctrl', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await recordActions(page, ['startNewTrack', 'startNewRoute', 'startAreaSelect', 'deleteMenuTarget', 'undoLastAction', 'showSaveGPXDialog']);
  await page.evaluate(() => {
    window.__prevented = [];
    window.addEventListener('keydown', (e) => window.__prevented.push(`${e.ctrlKey ? 'Ctrl+' : ''}${e.key}:${e.defaultPrevented}`));
  });

  await press(page, ['t', 'r', 'd', 'Delete', 'z', 's', 'Control+z', 'Control+s', 'Control+t', 'Control+r', 'Control+d']);
  assert.deepEqual(await actionCalls(page),
    ['startNewTrack', 'startNewRoute', 'startAreaSelect', 'deleteMenuTarget', 'undoLastAction', 'showSaveGPXDialog']);
  const prevented = await page.evaluate(() => window.__prevented);
  assert.ok(prevented.includes('Ctrl+z:true') && prevented.includes('Ctrl+s:true'), prevented.join(' '));
  assert.equal((await viewState(page)).mode, 'hand');

  await t.test('toolbar tags start a track and a route through the same actions', async () => {
    await page.click('#btn-trk');
    await page.click('#btn-rte');
    assert.deepEqual(await actionCalls(page), ['startNewTrack', 'startNewRoute']);
  });

  await t.test('Space suppresses the page scroll', async () => {
    await page.keyboard.press(' ');
    assert.equal((await page.evaluate(() => window.__prevented)).at(-1), ' :true');
  });

  await t.test('F with nothing on the map, and L opening the layers window', async () => {
    await toastsShown(page);
    await page.keyboard.press('f');
    assert.deepEqual(await toastsShown(page), ['Нет объектов на карте']);
    await page.keyboard.press('l');
    assert.equal(await page.$eval('#modal-layers', (e) => e.classList.contains('open')), true);
  });

  await t.test('F fits the view to the waypoints on the map, visible tracks and shown routes', async () => {
    const bounds = await page.evaluate(() => {
      const { store } = window.__frameProbe;
      store.waypoints.push({ marker: L.marker([50, 30]).addTo(store.map) });
      store.waypoints.push({ marker: L.marker([-40, -100]) }); // not on the map
      store.tracks.push({ points: [{ lat: 51, lng: 31 }], visible: true });
      store.tracks.push({ points: [{ lat: 80, lng: 170 }], visible: false });
      store.routes.push({ points: [{ lat: 49, lng: 32 }] });
      store.routes.push({ points: [{ lat: -60, lng: 0 }], _hidden: true });
      document.activeElement?.blur();
      return null;
    });
    assert.equal(bounds, null);
    await page.keyboard.press('f');
    await page.waitForFunction(() => !window.__frameProbe.store.map._animatingZoom);
    const view = await page.evaluate(() => {
      const b = window.__frameProbe.store.map.getBounds();
      return { s: b.getSouth(), n: b.getNorth(), w: b.getWest(), e: b.getEast() };
    });
    assert.ok(view.s < 49 && view.n > 51 && view.w < 30 && view.e > 32, JSON.stringify(view));
    assert.ok(view.n < 60 && view.s > 40 && view.e < 45 && view.w > 15, `fitted too wide: ${JSON.stringify(view)}`);
  });
});

test('focus rules: typing in any control never switches modes; Escape there blurs, cancels and closes', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  await recordToasts(page);

  const controls = [
    { name: 'search field', sel: '#search-input', typed: 'wmkh' },
    { name: 'number field', sel: '#setting-default-radius', window: 'modal-settings', tab: '#tab-btn-display' },
    { name: 'slider', sel: '#setting-icon-size', window: 'modal-settings', tab: '#tab-btn-display' },
    { name: 'colour field', sel: '#setting-color-wpt', window: 'modal-settings', tab: '#tab-btn-colors' },
    { name: 'drop-down list', sel: '#setting-units', window: 'modal-settings', tab: '#tab-btn-display' },
    { name: 'prompt field', sel: '#modal-dialog-input', prompt: true, typed: 'wmkh' },
  ];
  for (const c of controls) {
    await t.test(c.name, async () => {
      await page.keyboard.press('m'); // ruler: Escape in a field must not leave it
      await page.evaluate(() => { window.__answers = []; });
      if (c.window) await page.click('#btn-settings');
      if (c.tab) await page.click(c.tab);
      if (c.prompt) {
        await page.evaluate(() => { window.__frameProbe.qvlPrompt('Имя?').then((a) => window.__answers.push(a)); });
      }
      // The prompt focuses and selects its own field after a short delay; typing before that
      // would have the selection land in the middle of the typed text.
      if (c.prompt) await page.waitForFunction((sel) => document.activeElement === document.querySelector(sel), c.sel);
      else await page.focus(c.sel);
      assert.equal(await page.evaluate((sel) => document.activeElement === document.querySelector(sel), c.sel), true, 'not focused');
      await toastsShown(page);
      if (c.typed) await page.keyboard.type(c.typed);
      else for (const k of ['w', 'k', 'h', 'f']) await page.keyboard.press(k);
      await page.keyboard.press('?');
      if (c.typed) assert.equal(await page.$eval(c.sel, (e) => e.value), `${c.typed}?`);
      await page.keyboard.press('Control+z'); // the field's own undo

      assert.equal((await viewState(page)).mode, 'ruler');
      assert.equal((await viewState(page)).locked, false);
      assert.deepEqual(await toastsShown(page), []);
      assert.equal(await page.$('#shortcuts-help'), null);

      await page.keyboard.press('Escape');
      const after = await page.evaluate(() => ({
        focus: document.activeElement === document.body,
        open: [...document.querySelectorAll('.modal-overlay.open')].map((e) => e.id),
        answers: window.__answers,
        mode: window.__frameProbe.store.currentMode,
      }));
      assert.deepEqual(after, { focus: true, open: [], answers: c.prompt ? [null] : [], mode: 'ruler' });
      await page.keyboard.press('Escape'); // now outside a field: back to navigation
      assert.equal((await viewState(page)).mode, 'hand');
      await page.$eval('#search-input', (e) => { e.value = ''; });
    });
  }

  await t.test('Escape outside a field: cancels the question, closes every window, navigation', async () => {
    await page.keyboard.press('w');
    await page.click('#btn-settings');
    await page.click('#btn-about');
    await page.evaluate(() => { window.__answers = []; window.__frameProbe.qvlConfirm('Точно?').then((a) => window.__answers.push(a)); });
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Escape');
    const after = await page.evaluate(() => ({
      open: [...document.querySelectorAll('.modal-overlay.open')].map((e) => e.id),
      answers: window.__answers,
    }));
    assert.deepEqual(after, { open: [], answers: [false] });
    assert.equal((await viewState(page)).mode, 'hand');
  });
});

test('shortcut help: rows, shown once, Escape keeps it, button and veil remove it', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  const rows = () => page.$$eval('#shortcuts-help .help-row', (els) => els.map((e) => [e.querySelector('.key-cap').textContent, e.lastChild.textContent]));

  await page.keyboard.press('?');
  await page.keyboard.press('?');
  assert.equal(await page.locator('#shortcuts-help').count(), 1);
  assert.equal(await page.textContent('#shortcuts-help .help-title'), 'Горячие клавиши');
  assert.deepEqual(await rows(), [
    ['H / Пробел', 'Навигация (рука)'], ['W', 'Добавить точку'], ['T', 'Новый трек'], ['R', 'Новый маршрут'],
    ['M', 'Линейка'], ['D', 'Выделить область (скачивание)'], ['L', 'Слои и карты'], ['K', 'Блокировка объектов'],
    ['F', 'Вписать все объекты'], ['Delete', 'Удалить выбранный объект'], ['Ctrl+Z', 'Отменить'],
    ['Ctrl+S', 'Сохранить GPX'], ['ESC', 'Отмена / закрыть'], ['?', 'Эта справка'],
  ]);
  const z = await page.$eval('#shortcuts-help', (e) => getComputedStyle(e).zIndex);
  assert.equal(z, '7000');

  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#shortcuts-help').count(), 1, 'Escape removed the help');
  await page.click('#shortcuts-help .help-box .help-title'); // inside the box: stays
  assert.equal(await page.locator('#shortcuts-help').count(), 1);
  await page.click('#shortcuts-help-close');
  assert.equal(await page.locator('#shortcuts-help').count(), 0);

  await page.keyboard.press('Shift+Slash');
  assert.equal(await page.locator('#shortcuts-help').count(), 1);
  await page.mouse.click(20, 400); // the veil, outside the box
  assert.equal(await page.locator('#shortcuts-help').count(), 0);
});
