// Floating windows: the sixteen windows, their places, opening from the toolbar,
// dragging without a jump, stacking, two windows with the map usable between them;
// the settings window and the about window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startProbe, recordToasts, toastsShown, recordActions, actionCalls } from './frame-probe.js';

const browser = useBrowser();

// id, title, top, left, width (viewport 1280 × 800), draggable
const WINDOWS = [
  ['modal-race-report', 'Race Report', 120, 450, 380, true],
  ['modal-wpts', '📍 Список точек (Waypoints)', 60, 20, 460, true],
  ['modal-wpt-props', '✏️ Свойства точки', 80, 500, 340, true],
  ['modal-tracks', '〜 Треки', 60, 500, 460, true],
  ['modal-routes', '⚑ Маршруты', 60, 830, 460, true],
  ['modal-files', '📁 Файлы', 60, 120, 340, true],
  ['modal-settings', '⚙ Настройки', 60, 200, 380, true],
  ['modal-offline', '📦 Офлайн карты', 60, 300, 420, true],
  ['modal-download-settings', '⬇ Скачивание тайлов', 60, 250, 440, true],
  ['modal-clear-confirm', '🗑 Удалить всё', 240, 470, 340, false],
  ['modal-dialog', 'Подтверждение', 240, 460, 360, false],
  ['modal-sync', '☁ Облачная синхронизация', 60, 350, 380, true],
  ['modal-layers', '🗺 Карта и слои', 60, 920, 350, true],
  ['modal-about', '🧭 Kestrune Desktop', 40, 380, 520, true],
  ['modal-save-gpx', '💾 Сохранить в GPX', 120, 450, 380, false],
  ['modal-routing', '🛣 Маршрут по дорогам', 80, 880, 380, true],
];

async function openNow(page, id) {
  await page.evaluate((i) => {
    window.__frameProbe.openModal(i);
    for (const a of document.getAnimations()) if (a.effect.getComputedTiming().endTime !== Infinity) a.finish();
  }, id);
}

function rectOf(page, id) {
  return page.evaluate((i) => {
    for (const a of document.getAnimations()) if (a.effect.getComputedTiming().endTime !== Infinity) a.finish();
    const r = document.querySelector(`#${i} .modal`).getBoundingClientRect();
    return { top: Math.round(r.top), left: Math.round(r.left), width: Math.round(r.width) };
  }, id);
}

const openIds = (page) => page.$$eval('.modal-overlay.open', (els) => els.map((e) => e.id));

test('the sixteen windows: order, titles, places, widths, closed at first', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  const found = await page.$$eval('.modal-overlay', (els) => els.map((e) => [
    e.id, e.querySelector('.modal-title').textContent, e.querySelector('.modal').classList.contains('draggable'),
    e.classList.contains('open')]));
  assert.deepEqual(found, WINDOWS.map(([id, title, , , , drag]) => [id, title, drag, false]));

  for (const [id, , top, left, width] of WINDOWS) {
    await openNow(page, id);
    assert.deepEqual(await rectOf(page, id), { top, left, width }, id);
  }
  assert.equal((await openIds(page)).length, 16);
  const z = await page.evaluate(() => ['modal-wpts', 'modal-about', 'modal-dialog'].map((i) => getComputedStyle(document.getElementById(i)).zIndex));
  assert.deepEqual(z.slice(0, 2), ['1000', '1000']);
  assert.ok(Number(z[2]) > 1000);

  await t.test('closing: a close mark, then Escape closes the rest', async () => {
    await page.click('#modal-routing .modal-close');
    assert.equal((await openIds(page)).includes('modal-routing'), false);
    await page.keyboard.press('Escape');
    assert.deepEqual(await openIds(page), []);
    await page.evaluate(() => window.__frameProbe.closeModal('modal-routing')); // closing a closed window: nothing
    await page.evaluate(() => window.__frameProbe.openModal('no-such-window'));
    assert.deepEqual(await openIds(page), []);
  });
});

test('toolbar buttons open their windows; opening an open window keeps it in place', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  const cases = [
    ['#btn-files', 'modal-files'], ['#lbl-wpts', 'modal-wpts'], ['#lbl-tracks', 'modal-tracks'],
    ['#lbl-routes', 'modal-routes'], ['#btn-routing', 'modal-routing'], ['#btn-offline', 'modal-offline'],
    ['#btn-sync', 'modal-sync'], ['#btn-settings', 'modal-settings'], ['#btn-about', 'modal-about'],
    ['#btn-map-layer', 'modal-layers'],
  ];
  for (const [button, id] of cases) {
    await page.click(button);
    assert.deepEqual(await openIds(page), [id], button);
    await page.keyboard.press('Escape');
  }
  await page.evaluate(() => {
    window.__opened = 0;
    window.__frameProbe.onModalOpen('modal-files', () => { window.__opened += 1; });
  });
  await page.click('#btn-files');
  const header = await page.locator('#modal-files .modal-header').boundingBox();
  await page.mouse.move(header.x + 30, header.y + 10);
  await page.mouse.down();
  await page.mouse.move(header.x + 130, header.y + 60, { steps: 4 });
  await page.mouse.up();
  const moved = await rectOf(page, 'modal-files');
  await page.click('#btn-files');
  assert.deepEqual(await rectOf(page, 'modal-files'), moved);
  assert.equal(await page.evaluate(() => window.__opened), 2, 'side effects repeat on every opening');
  await page.keyboard.press('Escape');
  await page.click('#btn-files');
  assert.deepEqual(await rectOf(page, 'modal-files'), moved, 'a window keeps its dragged place between openings');
});

test('dragging by the header: no jump for centred and right-anchored windows; fixed windows stay', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  const cases = [
    { id: 'modal-about', moves: true },
    { id: 'modal-race-report', moves: true },
    { id: 'modal-layers', moves: true },
    { id: 'modal-routing', moves: true },
    { id: 'modal-settings', moves: true },
    { id: 'modal-dialog', moves: false },
    { id: 'modal-save-gpx', moves: false },
  ];
  for (const c of cases) {
    await t.test(c.id, async () => {
      await openNow(page, c.id);
      const start = await rectOf(page, c.id);
      const h = await page.locator(`#${c.id} .modal-title`).boundingBox();
      const x = h.x + 10;
      const y = h.y + h.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + 1, y + 1);
      const first = await rectOf(page, c.id);
      await page.mouse.move(x + 150, y + 90, { steps: 6 });
      const dragged = await rectOf(page, c.id);
      await page.mouse.up();
      await page.mouse.move(x + 250, y + 150);
      const after = await rectOf(page, c.id);
      const shift = (r) => [r.left - start.left, r.top - start.top];
      if (c.moves) {
        assert.deepEqual([shift(first), shift(dragged), shift(after)], [[1, 1], [150, 90], [150, 90]]);
        assert.equal(dragged.width, start.width);
      } else {
        assert.deepEqual([shift(first), shift(dragged)], [[0, 0], [0, 0]]);
      }
      await page.keyboard.press('Escape');
    });
  }
});

test('two windows open at once: both usable, the map pans between them, later windows on top', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  await page.click('#btn-settings');
  await page.click('#btn-map-layer');
  const hit = (x, y) => page.evaluate(([px, py]) => {
    const el = document.elementFromPoint(px, py);
    return el.closest('#map') ? 'map' : el.closest('.modal-overlay')?.id || el.tagName;
  }, [x, y]);
  assert.equal(await hit(750, 400), 'map', 'the overlays let the pointer through');

  const before = await page.evaluate(() => window.__frameProbe.store.map.getCenter());
  await page.mouse.move(750, 400);
  await page.mouse.down();
  await page.mouse.move(650, 350, { steps: 5 });
  await page.mouse.up();
  const after = await page.evaluate(() => window.__frameProbe.store.map.getCenter());
  assert.ok(after.lng > before.lng && after.lat < before.lat, JSON.stringify({ before, after }));

  await page.click('#tab-btn-colors');
  assert.equal(await page.isVisible('#setting-color-wpt'), true);
  await page.click('#modal-layers .modal-close');
  assert.deepEqual(await openIds(page), ['modal-settings']);

  await page.keyboard.press('Escape');
  await page.click('#lbl-wpts');
  await page.click('#btn-files');
  assert.equal(await hit(300, 110), 'modal-files', 'the later window lies above the earlier one');

  await page.click('#btn-about');
  await page.evaluate(() => { window.__frameProbe.qvlConfirm('Установить обновление?'); });
  const box = await page.locator('#modal-dialog .modal').boundingBox();
  assert.equal(await hit(box.x + box.width / 2, box.y + box.height / 2), 'modal-dialog', 'the question lies above the about window');
});

test('settings window: tabs, controls, shown values, captions, working folder, close and save', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await recordActions(page, ['saveState']);
  assert.equal(await page.textContent('#setting-workdir-path'), '—');
  await page.click('#btn-settings');
  assert.equal(await page.textContent('#setting-workdir-path'), 'Не инициализирована');

  const controls = await page.$$eval('#modal-settings [id^="setting-"]:is(input, select)', (els) => els.map((e) => {
    const label = document.querySelector(`label[for="${e.id}"]`)?.textContent;
    const range = e.type === 'range' || e.type === 'number' ? `${e.min}-${e.max}${e.step ? `/${e.step}` : ''}` : '';
    const shown = e.parentElement.querySelector('.range-val, .unit')?.textContent ?? '';
    return [label, e.id, e.tagName === 'SELECT' ? 'select' : e.type, range, e.value, shown];
  }));
  assert.deepEqual(controls, [
    ['Размер иконок точек', 'setting-icon-size', 'range', '8-32', '16', '16px'],
    ['Толщина треков по умолчанию', 'setting-track-width', 'range', '1-8', '3', '3px'],
    ['Радиус сближения по умолчанию', 'setting-default-radius', 'number', '0-5000', '50', ' м'],
    ['Размер маркеров Live', 'setting-live-marker-size', 'range', '1-10', '3', '3'],
    ['Размер подписей Live', 'setting-live-label-size', 'range', '1-10', '3', '3'],
    ['Формат координат', 'setting-coord-format', 'select', '', 'dm', ''],
    ['Единицы расстояния', 'setting-units', 'select', '', 'km', ''],
    ['Кодировка файлов OziExplorer', 'setting-ozi-encoding', 'select', '', 'utf-8', ''],
    ['Точки — цвет', 'setting-color-wpt', 'color', '', '#df7a4a', ''],
    ['Треки — цвет', 'setting-color-track', 'color', '', '#4adf7a', ''],
    ['Маршруты — цвет', 'setting-color-route', 'color', '', '#4a8adf', ''],
    ['Цвет заливки радиуса', 'setting-color-radius-fill', 'color', '', '#4a8adf', ''],
    ['Цвет обводки радиуса', 'setting-color-radius-stroke', 'color', '', '#4a8adf', ''],
    ['Прозрачность заливки', 'setting-radius-opacity', 'range', '5-80/5', '15', '15%'],
    ['Цвет маршрута', 'setting-color-osrm', 'color', '', '#4a8adf', ''],
    ['Цвет маркера поиска', 'setting-color-search', 'color', '', '#4a8adf', ''],
    ['Источник в программе', 'setting-gnss-source', 'select', '', 'gpsd', ''],
    ['Адрес gpsd', 'setting-gpsd-address', 'text', '', 'localhost:2947', ''],
    ['Порт приёмника', 'setting-gnss-device', 'text', '', '', ''],
    ['Скорость порта', 'setting-gnss-baud', 'select', '', '4800', ''],
  ]);
  const options = await page.$$eval('#setting-coord-format option, #setting-units option, #setting-ozi-encoding option', (els) => els.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options, [
    ['dm', "°MM.mmm' (градусы-минуты)"], ['dms', '°MM\'SS.s" (с секундами)'], ['dd', 'Десятичные градусы'],
    ['km', 'Километры'], ['mi', 'Мили'], ['utf-8', 'UTF-8'], ['windows-1251', 'Windows-1251'],
  ]);
  const captions = await page.$$eval('#tab-colors .form-caption, #tab-colors label', (els) => els.map((e) => e.textContent));
  assert.deepEqual(captions, [
    'Цвета по умолчанию для новых объектов', 'Точки — цвет', 'Треки — цвет', 'Маршруты — цвет',
    'Радиус сближения', 'Цвет заливки радиуса', 'Цвет обводки радиуса', 'Прозрачность заливки',
    'Маршрут по дорогам (OSRM)', 'Цвет маршрута', 'Поиск', 'Цвет маркера поиска',
  ]);

  await t.test('tabs switch within the window', async () => {
    const state = () => page.evaluate(() => ['tab-btn-display', 'tab-btn-colors', 'tab-display', 'tab-colors']
      .map((i) => document.getElementById(i).classList.contains('active')));
    assert.deepEqual(await state(), [true, false, true, false]);
    await page.click('#tab-btn-colors');
    assert.deepEqual(await state(), [false, true, false, true]);
    assert.equal(await page.isVisible('#setting-icon-size'), false);
    await page.click('#tab-btn-display');
    assert.deepEqual(await state(), [true, false, true, false]);
  });

  await t.test('a control shows its new value at once', async () => {
    const set = (id, v) => page.$eval(id, (e, val) => { e.value = val; e.dispatchEvent(new Event('input', { bubbles: true })); }, v);
    await set('#setting-icon-size', '24');
    await set('#setting-live-marker-size', '7');
    await set('#setting-radius-opacity', '35');
    const shown = await page.evaluate(() => ['icon-size-val', 'live-marker-size-val', 'radius-opacity-val'].map((i) => document.getElementById(i).textContent));
    assert.deepEqual(shown, ['24px', '7', '35%']);
  });

  await t.test('the settings as the state document reads and writes them', async () => {
    const radius = [['120', 120], ['12.7', 12], ['-5', 50], ['', 50]];
    for (const [raw, want] of radius) {
      await page.fill('#setting-default-radius', raw);
      assert.equal(await page.evaluate(() => window.__frameProbe.collectSettings().defaultRadius), want, raw);
    }
    const after = await page.evaluate(() => {
      const f = window.__frameProbe;
      f.applySettings({ iconSize: 20, radiusOpacity: 40, colorWpt: '#112233', liveLabelSize: 5, trackWidth: null, unknown: 1, oziEncoding: 'windows-1251' });
      return {
        s: f.collectSettings(),
        shown: ['icon-size-val', 'radius-opacity-val', 'live-label-size-val', 'trk-width-val'].map((i) => document.getElementById(i).textContent),
      };
    });
    assert.deepEqual(after.shown, ['20px', '40%', '5', '3px']);
    assert.deepEqual(after.s, {
      iconSize: 20, trackWidth: 3, defaultRadius: 50, liveMarkerSize: 7, liveLabelSize: 5, oziEncoding: 'windows-1251',
      colorWpt: '#112233', colorTrack: '#4adf7a', colorRoute: '#4a8adf', colorRadiusFill: '#4a8adf',
      colorRadiusStroke: '#4a8adf', radiusOpacity: 40, colorOsrm: '#4a8adf', colorSearch: '#4a8adf',
      gnssSource: 'gpsd', gpsdAddress: 'localhost:2947', gnssDevice: '', gnssBaud: '4800',
    });
  });

  await t.test('buttons: open folder, close, save', async () => {
    await toastsShown(page);
    await page.click('#settings-open-workdir');
    assert.deepEqual(await toastsShown(page), ['Папка недоступна']);
    await page.click('#settings-close');
    assert.deepEqual(await openIds(page), []);
    assert.deepEqual(await actionCalls(page), []);
    await page.click('#btn-settings');
    await page.click('#settings-save');
    assert.deepEqual(await openIds(page), []);
    assert.deepEqual(await toastsShown(page), ['Настройки сохранены']);
    assert.deepEqual(await actionCalls(page), ['saveState']);
  });
});

test('about window: product, version, platform, site and mail from the configuration, features', async (t) => {
  const cases = [
    { name: 'with site and mail', config: { site: 'https://kestrune.example/', mail: 'team@kestrune.example' }, links: true },
    { name: 'without them', config: { site: '', mail: '' }, links: false },
    { name: 'unusable values give no link', config: { site: 'javascript:alert(1)', mail: '<b>x</b>@y' }, links: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const app = await startProbe(browser, tt, { config: c.config });
      const { page } = app;
      assert.equal(await page.textContent('#about-platform'), '—');
      await page.click('#btn-about');
      const about = await page.evaluate(() => {
        const cell = (id) => {
          const a = document.querySelector(`#${id} a`);
          return a ? [a.getAttribute('href'), a.textContent] : document.getElementById(id).textContent;
        };
        return {
          title: document.querySelector('.about-title').textContent,
          version: document.getElementById('about-version').textContent,
          platform: document.getElementById('about-platform').textContent,
          site: cell('about-site'),
          mail: cell('about-mail'),
          footerLinks: [...document.querySelectorAll('#about-footer a')].map((a) => a.getAttribute('href')),
          markup: document.querySelectorAll('#modal-about b').length,
        };
      });
      assert.equal(about.title, 'Kestrune Desktop');
      assert.equal(about.version, '0.8.2');
      assert.ok(about.platform && about.platform !== '—', about.platform);
      assert.equal(about.markup, 0);
      if (c.links) {
        const site = app.config.site; // pointed at loopback by the harness
        assert.equal(about.site[0], site);
        assert.deepEqual(about.mail, ['mailto:team@kestrune.example', 'team@kestrune.example']);
        assert.deepEqual(about.footerLinks, [site, 'mailto:team@kestrune.example']);
      } else {
        assert.deepEqual([about.site, about.mail, about.footerLinks], ['—', '—', []]);
      }
    });
  }

  await t.test('the feature summary is open and has its nine headings; update button present', async (tt) => {
    const app = await startProbe(browser, tt);
    const { page } = app;
    await page.click('#btn-about');
    const summary = await page.evaluate(() => ({
      open: document.querySelector('#modal-about details').open,
      heading: document.querySelector('#modal-about summary').textContent,
      sections: [...document.querySelectorAll('#modal-about details h4')].map((e) => e.textContent),
      update: document.getElementById('btn-check-update').textContent,
      status: Boolean(document.getElementById('update-status')),
    }));
    assert.deepEqual(summary, {
      open: true,
      heading: 'Возможности программы',
      sections: ['🗺 Карты', '📍 Точки (Waypoints)', '〜 Треки', '⚑ Маршруты', '🔍 Поиск и роутинг',
        '📐 Инструменты', '⟲ Синхронизация', '⚙ Настройки', '⌨ Горячие клавиши'],
      update: '🔄 Проверить обновление',
      status: true,
    });
  });
});
