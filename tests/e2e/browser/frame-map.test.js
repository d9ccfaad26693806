// The main view: toolbar order and hints, the responsive rules, status bar, the
// map object and its controls, pointer coordinates, and the remembered map view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startProbe } from './frame-probe.js';

const browser = useBrowser();

// The map's visible centre in page pixels.
async function mapCentre(page) {
  const b = await page.locator('#map').boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

function view(page) {
  return page.evaluate(() => {
    const m = window.__frameProbe.store.map;
    return { lat: m.getCenter().lat, lng: m.getCenter().lng, zoom: m.getZoom() };
  });
}

const near = (a, b, eps = 1e-6) => Math.abs(a - b) < eps;

test('the toolbar shows every control in order with its hint, and the status bar its fields', async (t) => {
  const app = await browser.startPage(t, { storage: { 'qvl-onboarding-done': '1' } });
  const { page } = app;
  const controls = await page.$$eval('#toolbar button, #toolbar input', (els) => els.map((e) => [
    e.id, e.tagName === 'INPUT' ? e.placeholder : e.textContent.trim(), e.title]));
  assert.deepEqual(controls, [
    ['btn-files', '📁', 'Сохранить / Загрузить файлы'],
    ['lbl-wpts', 'Точки', 'Список точек'],
    ['btn-wpt', '+', 'Добавить точку кликом на карту'],
    ['lbl-tracks', 'Треки', 'Список треков'],
    ['btn-trk', '〜', 'Рисовать трек (ESC — завершить)'],
    ['lbl-routes', 'Маршруты', 'Список маршрутов'],
    ['btn-rte', '⚑', 'Создать маршрут'],
    ['btn-lock', '🔓', 'Заблокировать/разблокировать перемещение объектов (K)'],
    ['btn-hand', '🧭', 'Навигация (H)'],
    ['btn-ruler', '📐', 'Линейка (M)'],
    ['btn-routing', '🛣', 'Маршрут по дорогам'],
    ['btn-offline', '⬇ Офлайн карты', 'Офлайн карты — скачать и загрузить (D)'],
    ['btn-sync', '☁ Синхр.', 'Облачная синхронизация'],
    ['btn-live', '📡 Live', 'Мониторинг участников'],
    ['btn-gnss', '🛰 GPS', 'Своё положение от GPS-приёмника'],
    ['search-input', 'Поиск места...', ''],
    ['search-clear', '✕', 'Очистить'],
    ['btn-server', '☁ Сервер', 'Подключение к серверу'],
    ['btn-clear-all', '🗑', 'Удалить все данные с карты'],
    ['btn-settings', '⚙ Настройки', 'Настройки программы'],
    ['btn-about', '💡', 'О программе'],
    ['btn-map-layer', '🗺 OpenStreetMap ▾', 'Выбор карты и слоёв'],
  ]);
  const nav = await page.$$eval('.tb-nav button', (els) => els.map((e) => e.id));
  assert.deepEqual(nav, ['btn-hand', 'btn-ruler', 'btn-routing']);
  assert.equal(await page.$eval('#btn-hand', (e) => e.classList.contains('active')), true);

  const fields = await page.$$eval('#statusbar .sb-field', (els) => els.map((e) => [e.title, e.textContent]));
  assert.deepEqual(fields, [
    ['Координаты курсора', '📍 —'], ['Зум карты', 'z10'], ['Режим', '⬡ Навигация'], ['Активный слой', '▣ OpenStreetMap'],
    ['GPS: фикс, спутники, скорость, курс', '🛰 —'],
  ]);
  assert.equal(await page.textContent('#statusbar .sb-version'), 'Kestrune · v0.8.2');

  await t.test('colours come from the named colour set', async () => {
    const vars = await page.evaluate(() => {
      const s = getComputedStyle(document.documentElement);
      return ['--bg-base', '--accent-red', '--border-bright'].map((n) => s.getPropertyValue(n).trim());
    });
    assert.deepEqual(vars, ['#12192e', '#e07070', '#4a8adf']);
  });

  await t.test('"☁ Сервер" says it is not there yet', async () => {
    await page.click('#btn-server');
    assert.equal(await page.textContent('#toast'), 'Сервер — в разработке');
  });
});

test('the toolbar fits the window; the narrow rules hide sync, then the ruler', async (t) => {
  // fits: the layer button lies wholly inside the toolbar (between 951 and about
  // 1000 px only its empty right end is clipped)
  const cases = [
    { width: 1280, sync: true, ruler: true, label: '18px', fits: true },
    { width: 1101, sync: true, ruler: true, label: '18px', fits: true },
    { width: 1100, sync: false, ruler: true, label: '18px', fits: true },
    { width: 1000, sync: false, ruler: true, label: '18px', fits: true },
    { width: 951, sync: false, ruler: true, label: '18px', fits: false },
    { width: 950, sync: false, ruler: false, label: '14px', fits: true },
  ];
  for (const c of cases) {
    await t.test(`${c.width} px`, async (tt) => {
      const app = await browser.startPage(tt, { viewport: { width: c.width, height: 700 }, storage: { 'qvl-onboarding-done': '1' } });
      const got = await app.page.evaluate(() => {
        const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
        const bar = document.getElementById('toolbar').getBoundingClientRect();
        const layer = document.getElementById('btn-map-layer').getBoundingClientRect();
        return {
          sync: shown('btn-sync'),
          ruler: shown('btn-ruler'),
          label: getComputedStyle(document.getElementById('lbl-wpts')).fontSize,
          layerInside: layer.right <= bar.right && layer.width >= 180,
        };
      });
      if (c.fits) {
        // Typing in the search box widens it over its neighbours, never past the window.
        await app.page.focus('#search-input');
        got.layerInsideWhileTyping = await app.page.evaluate(() => {
          const bar = document.getElementById('toolbar').getBoundingClientRect();
          const layer = document.getElementById('btn-map-layer').getBoundingClientRect();
          const input = document.getElementById('search-input').getBoundingClientRect();
          return layer.right <= bar.right && input.width >= 160;
        });
      }
      if (!c.fits) delete got.layerInside;
      assert.deepEqual(got, { sync: c.sync, ruler: c.ruler, label: c.label, ...(c.fits ? { layerInside: true, layerInsideWhileTyping: true } : {}) });
    });
  }
});

test('the map object: controls, levels, zoom display, coordinates in all four hemispheres', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;

  const map = await page.evaluate(() => {
    const m = window.__frameProbe.store.map;
    const zd = document.getElementById('zoom-display');
    const zoomButtons = document.querySelector('.leaflet-top.leaflet-left .leaflet-control-zoom');
    return {
      maxZoom: m.getMaxZoom(),
      overlayTiles: m.getPane('overlayTiles')?.style.zIndex,
      attribution: document.querySelectorAll('.leaflet-control-attribution').length,
      zoomButtonsAbove: Boolean(zoomButtons) && zoomButtons.getBoundingClientRect().bottom <= zd.getBoundingClientRect().top,
      zoomDisplay: [zd.title, zd.textContent, zd.offsetWidth, zd.offsetHeight],
      scaleLines: document.querySelectorAll('.leaflet-control-scale-line').length,
      scaleInBottomLeft: Boolean(document.querySelector('.leaflet-bottom.leaflet-left .leaflet-control-scale')),
      dblClickZoom: m.doubleClickZoom.enabled(),
    };
  });
  assert.deepEqual(map, {
    maxZoom: 22, overlayTiles: '350', attribution: 0, zoomButtonsAbove: true,
    zoomDisplay: ['Текущий зум', '10', 34, 30], scaleLines: 1, scaleInBottomLeft: true, dblClickZoom: true,
  });

  await t.test('the zoom display and the status bar follow the zoom buttons', async () => {
    await page.click('.leaflet-control-zoom-in');
    await page.waitForFunction(() => document.getElementById('zoom-display').textContent === '11');
    assert.equal(await page.textContent('#sb-zoom'), '11');
    const width = await page.$eval('.leaflet-control-scale-line', (e) => e.offsetWidth);
    assert.ok(width <= 200, `scale bar ${width} px`);
  });

  const hemispheres = [
    { lat: 55.75, lng: 37.62, text: "55°45.000'N  37°37.200'E" },
    { lat: -33.45, lng: -70.65, text: "33°27.000'S  70°39.000'W" },
    { lat: -12.5, lng: 130.85, text: "12°30.000'S  130°51.000'E" },
    { lat: 64.15, lng: -21.95, text: "64°9.000'N  21°57.000'W" },
    { lat: 0, lng: 0, text: "0°0.000'N  0°0.000'E" },
    { lat: 10.25, lng: 370.5, text: "10°15.000'N  10°30.000'E" }, // a world panned round once
  ];
  for (const c of hemispheres) {
    await t.test(`pointer at ${c.lat}, ${c.lng}`, async () => {
      // at zoom 22 one pixel is far below the shown thousandth of a minute
      await page.evaluate(({ lat, lng }) => window.__frameProbe.store.map.setView([lat, lng], 22, { animate: false }), c);
      const p = await mapCentre(page);
      await page.mouse.move(p.x - 5, p.y - 5);
      await page.mouse.move(p.x, p.y);
      assert.equal(await page.textContent('#sb-coords'), c.text);
    });
  }
});

test('map clicks go to the current mode\'s handler; route mode asks for waypoints', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  await page.evaluate(() => {
    const f = window.__frameProbe;
    window.__hits = [];
    f.onMapClick('waypoint', (e) => window.__hits.push(`click waypoint ${e.latlng.lat.toFixed(2)}`));
    f.onMapDblClick('track', () => window.__hits.push('dblclick track'));
    f.setAction('closeContextMenus', () => window.__hits.push('menus closed'));
  });
  const p = await mapCentre(page);
  await page.mouse.click(p.x, p.y); // navigation: nothing but closing menus
  await page.keyboard.press('w');
  await page.mouse.click(p.x, p.y);
  await page.evaluate(() => window.__frameProbe.setMode('route'));
  await page.mouse.click(p.x, p.y);
  assert.equal(await page.textContent('#toast'), '⚠ Кликайте по существующим точкам (КП)');
  await page.evaluate(() => window.__frameProbe.setMode('track'));
  await page.mouse.dblclick(p.x, p.y);

  // a pending point pick takes the click before the mode does
  await page.keyboard.press('w');
  await page.evaluate(() => {
    window.__stop = window.__frameProbe.interceptMapClick(() => { window.__hits.push('picked'); return true; });
  });
  await page.mouse.click(p.x, p.y);
  await page.evaluate(() => window.__stop());
  await page.mouse.click(p.x, p.y);

  const hits = await page.evaluate(() => window.__hits);
  assert.deepEqual(hits, [
    'menus closed',
    'menus closed', 'click waypoint 55.75',
    'menus closed',
    'menus closed', 'menus closed', 'dblclick track',
    'menus closed', 'picked',
    'menus closed', 'click waypoint 55.75',
  ]);
  const cursor = await page.$eval('#map', (e) => getComputedStyle(e).cursor);
  assert.equal(cursor, 'crosshair');
});

test('the remembered map view', async (t) => {
  const STATE_VIEW = { version: 1, map: { center: { lat: 10, lng: 10 }, zoom: 5, layer: 'OpenStreetMap' } };

  await t.test('a stored view wins over the view of the restored state', async (tt) => {
    const app = await startProbe(browser, tt, {
      storage: { 'qvl-map-view': { lat: -33.45, lng: -70.65, zoom: 13 }, 'qvl-state': STATE_VIEW },
    });
    await app.page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
    const v = await view(app.page);
    assert.ok(near(v.lat, -33.45) && near(v.lng, -70.65) && v.zoom === 13, JSON.stringify(v));
    assert.equal(await app.page.textContent('#zoom-display'), '13');
    assert.equal(await app.page.textContent('#sb-zoom'), '13');
  });

  // Counts the map's zoom animations from the page's first script on.
  const countZoomAnimations = (a) => a.page.addInitScript(() => {
    let leaflet;
    Object.defineProperty(window, 'L', {
      configurable: true,
      get: () => leaflet,
      set(v) {
        leaflet = v;
        v?.Map?.addInitHook(function count() {
          this.on('zoomanim', () => { window.__zoomAnimations = (window.__zoomAnimations || 0) + 1; });
        });
      },
    });
  });
  const NEAR_START = { version: 1, map: { center: { lat: 55.7, lng: 37.5 }, zoom: 11, layer: 'OpenStreetMap' } };
  for (const [what, storage] of [
    ['stored view', { 'qvl-map-view': { lat: 55.7, lng: 37.5, zoom: 12 } }],
    ['restored state\'s view', { 'qvl-state': NEAR_START }],
  ]) {
    await t.test(`a ${what} near the start view is applied without a zoom animation`, async (tt) => {
      const app = await startProbe(browser, tt, { storage, beforeLoad: countZoomAnimations });
      await app.page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
      const v = await view(app.page);
      assert.ok(near(v.lat, 55.7) && near(v.lng, 37.5), JSON.stringify(v));
      assert.equal(await app.page.evaluate(() => window.__zoomAnimations ?? 0), 0);
    });
  }

  for (const bad of ['not json', 'null', '{"lat":"55","lng":37,"zoom":9}', '{"lat":100,"lng":0,"zoom":3}', '{"lat":1,"lng":2}']) {
    await t.test(`an unreadable record is ignored: ${bad}`, async (tt) => {
      const app = await startProbe(browser, tt, { storage: { 'qvl-map-view': bad } });
      await app.page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
      const v = await view(app.page);
      assert.ok(near(v.lat, 55.75) && near(v.lng, 37.62) && v.zoom === 10, JSON.stringify(v));
      assert.deepEqual(app.errors, []);
    });
  }

  await t.test('every end of a move or zoom is stored', async (tt) => {
    const app = await startProbe(browser, tt);
    const { page } = app;
    await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
    await page.click('.leaflet-control-zoom-in');
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('qvl-map-view') || '{}').zoom === 11);
    const p = await mapCentre(page);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(p.x - 100, p.y - 60, { steps: 5 });
    await page.mouse.up();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('qvl-map-view')).lng > 37.63);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('qvl-map-view')));
    const v = await view(page);
    assert.deepEqual(Object.keys(stored).sort(), ['lat', 'lng', 'zoom']);
    assert.ok(near(stored.lat, v.lat) && near(stored.lng, v.lng) && stored.zoom === 11, JSON.stringify({ stored, v }));
  });
});
