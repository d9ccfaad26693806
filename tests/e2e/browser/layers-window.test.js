// The layer window in a real Chromium: how it opens, the fixed base-layer list, what a
// selection changes in the toolbar and status bar, and the hidden list in local storage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startLayersProbe, selectLayer, mapView, until } from './layers-probe.js';

const browser = useBrowser();

// The fixed list as the user sees it: headings and entries (emoji, text, layer name).
const E = (emoji, text, name = text) => ({ emoji, text, name });
const FIXED_LIST = [
  [null, [E('🗺', 'OpenStreetMap'), E('🏔', 'OpenTopoMap'), E('🚴', 'CyclOSM'), E('🗺', 'OSM Humanitarian')]],
  ['Яндекс', [E('🗺', 'Яндекс Схема'), E('🛰', 'Яндекс Гибрид'), E('🛰', 'Яндекс Спутник'), E('🏔', 'Космоснимки', 'Космоснимки рельеф')]],
  ['Google / Bing / ESRI', [E('🗺', '2GIS'), E('🛰', 'Спутник Google'), E('🗺', 'Карты Google'), E('🏔', 'Рельеф Google'),
    E('🛰', 'Гибрид Google'), E('🛰', 'Спутник Bing'), E('🛰', 'Гибрид Bing'), E('🛰', 'Спутник ESRI'), E('🛰', 'ESRI Clarity')]],
  ['Thunderforest / Прочие', [E('🏔', 'TF Outdoors'), E('🗺', 'LoMaps'), E('🗺', 'TF Transport'), E('🚴', 'TF Велосипед'),
    E('🚵', 'MTB Map'), E('🗺', 'Michelin')]],
  // The tile service's site name: its configured host, here the loopback stand-in.
  ['ГГЦ / Генштаб (127.0.0.1)', [E('📋', 'ГГЦ 250м'), E('📋', 'ГГЦ 500м'), E('📋', 'ГГЦ 1км'), E('📋', 'ГГЦ 2км'), E('🏔', 'Генштаб 250м')]],
];
const ALL_NAMES = FIXED_LIST.flatMap(([, entries]) => entries.map((e) => e.name));

function expectedList(hidden = []) {
  const out = [];
  for (const [heading, entries] of FIXED_LIST) {
    const shown = entries.filter((e) => !hidden.includes(e.name));
    if (!shown.length) continue;
    if (heading) out.push({ heading });
    out.push(...shown);
  }
  return out;
}

// The base-layer list as shown: headings and entries in order, and the marked entries.
function shownList(page) {
  return page.evaluate(() => {
    const items = [...document.getElementById('catalog-base-layers').children].map((el) => (
      el.classList.contains('layer-group-heading') ? { heading: el.textContent }
        : el.classList.contains('layer-entry') ? {
          emoji: el.querySelector('.layer-emoji').textContent,
          text: el.querySelector('.layer-text').textContent,
          name: el.dataset.layerName,
        } : { other: el.textContent }));
    const marked = [...document.querySelectorAll('#modal-layers .layer-entry.active')].map((el) => el.dataset.layerName);
    return { items, marked };
  });
}

const isOpen = (page) => page.evaluate(() => document.getElementById('modal-layers').classList.contains('open'));
const storedHidden = (page) => page.evaluate(() => localStorage.getItem('qvl-hidden-layers'));

async function hideByCross(page, name) {
  const entry = page.locator(`#catalog-base-layers .layer-entry[data-layer-name="${name}"]`);
  await entry.hover();
  await entry.locator('.layer-hide').click();
}

test('the window: opened by L and the toolbar button, title bar, fixed list, current mark', async (t) => {
  const app = await startLayersProbe(browser, t);
  const { page } = app;
  await recordToasts(page);

  await t.test('L opens it, Escape closes it, the toolbar button opens it again', async () => {
    assert.equal(await isOpen(page), false);
    await page.keyboard.press('l');
    assert.equal(await isOpen(page), true);
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page), false);
    await page.click('#btn-map-layer');
    assert.equal(await isOpen(page), true);
  });

  await t.test('title bar: title, 👁, 🔄 and ✕; sections in order', async () => {
    const header = await page.evaluate(() => {
      const h = document.querySelector('#modal-layers .modal-header');
      return {
        title: h.querySelector('.modal-title').textContent,
        buttons: [...h.querySelectorAll('button')].map((b) => [b.textContent, b.title]),
        body: [...document.getElementById('modal-layers-body').children].map((el) => el.id),
        overlayList: !!document.querySelector('#layers-overlay-section > #catalog-overlay-layers'),
      };
    });
    assert.deepEqual(header, {
      title: '🗺 Карта и слои',
      buttons: [['👁', 'Показать скрытые карты'], ['🔄', 'Обновить каталог с сервера'], ['✕', 'Закрыть']],
      body: ['layers-custom-section', 'catalog-base-layers', 'layers-overlay-section'],
      overlayList: true,
    });
  });

  await t.test('the fixed list: headings, emoji, texts; OpenStreetMap marked at start', async () => {
    assert.deepEqual(await shownList(page), { items: expectedList(), marked: ['OpenStreetMap'] });
    assert.equal(ALL_NAMES.length, 28);
    const v = await mapView(page);
    assert.deepEqual([v.toolbar, v.statusBar, v.layerName], ['🗺 OpenStreetMap ▾', 'OpenStreetMap', 'OpenStreetMap']);
  });

  await t.test('🔄 without a remote catalog reports the failed refresh', async () => {
    await page.click('#layers-refresh-catalog');
    await until(() => page.evaluate(() => document.getElementById('toast').textContent === 'Ошибка обновления каталога'), 'the failure');
    assert.deepEqual(await toastsShown(page), ['Обновление каталога...', 'Ошибка обновления каталога']);
  });

  await t.test('screenshot (an entry under the pointer shows its ✕)', async () => {
    await page.hover('#catalog-base-layers .layer-entry[data-layer-name="Яндекс Гибрид"]');
    assert.equal(await page.isVisible('.layer-entry[data-layer-name="Яндекс Гибрид"] .layer-hide'), true);
    assert.equal(await page.isVisible('.layer-entry[data-layer-name="Яндекс Схема"] .layer-hide'), false);
    const file = await app.screenshot('layers-window');
    assert.ok(file.endsWith('layers-window.png'));
  });
  assert.deepEqual(app.errors, []);
});

test('every selection shows in the toolbar label, the status bar and the window', async (t) => {
  const app = await startLayersProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  await page.evaluate(() => {
    window.__changes = [];
    window.__layers.bus.on('layer-changed', (name) => window.__changes.push(name));
  });
  // The toolbar's emoji follows the naming rule, which can differ from the list's.
  const cases = [
    { name: 'OpenTopoMap', emoji: '🏔' },
    { name: 'Космоснимки рельеф', emoji: '🏔' },
    { name: 'CyclOSM', emoji: '🗺' },
    { name: 'TF Велосипед', emoji: '🚴' },
    { name: 'MTB Map', emoji: '🚵' },
    { name: 'ГГЦ 1км', emoji: '📋' },
    { name: 'Гибрид Google', emoji: '🛰' },
    { name: 'Генштаб 250м', emoji: '🏔' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await selectLayer(page, c.name);
      const v = await mapView(page);
      assert.deepEqual([v.layerName, v.toolbar, v.statusBar, v.windowOpen], [c.name, `${c.emoji} ${c.name} ▾`, c.name, false]);
      assert.deepEqual((await shownList(page)).marked, [c.name]);
      assert.deepEqual(await toastsShown(page), [`Карта: ${c.name}`]);
      assert.deepEqual(await page.evaluate(() => window.__changes.splice(0)), [c.name]);
    });
  }

  await t.test('a selection by name alone (as the state restore does) marks the entry of that name', async () => {
    await page.evaluate(() => window.__layers.setLayer.setLayer('Карты Google'));
    const v = await mapView(page);
    assert.deepEqual([v.toolbar, v.statusBar], ['🗺 Карты Google ▾', 'Карты Google']);
    assert.deepEqual((await shownList(page)).marked, ['Карты Google']);
  });
  assert.deepEqual(app.externalRequests, []);
});

test('hiding layers: gone from the list, kept across a reload, all shown again from 👁', async (t) => {
  const app = await startLayersProbe(browser, t);
  const { page } = app;
  await recordToasts(page);
  const topo = FIXED_LIST[4][1].map((e) => e.name);
  await page.keyboard.press('l');

  await t.test('✕ hides an entry without selecting it', async () => {
    await hideByCross(page, 'OpenTopoMap');
    assert.deepEqual(await toastsShown(page), ['Карта скрыта']);
    assert.deepEqual((await shownList(page)).items, expectedList(['OpenTopoMap']));
    assert.equal(await storedHidden(page), '["OpenTopoMap"]');
    const v = await mapView(page);
    assert.deepEqual([v.layerName, v.windowOpen], ['OpenStreetMap', true]);
  });

  await t.test('a group with every entry hidden loses its heading', async () => {
    for (const name of topo) await hideByCross(page, name);
    assert.deepEqual((await shownList(page)).items, expectedList(['OpenTopoMap', ...topo]));
  });

  await t.test('the hidden list survives a reload; hidden layers stay selectable by name', async () => {
    await page.reload();
    await app.waitReady();
    await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
    assert.deepEqual((await shownList(page)).items, expectedList(['OpenTopoMap', ...topo]));
    assert.equal(await page.evaluate(() => window.__layers.setLayer.setLayer('ГГЦ 2км')), true);
    assert.equal((await mapView(page)).statusBar, 'ГГЦ 2км');
  });

  await t.test('👁 lists the hidden layers; cancel keeps them hidden, OK shows all', async () => {
    await recordToasts(page);
    await page.keyboard.press('l');
    await page.click('#layers-show-hidden');
    const message = await page.textContent('#modal-dialog-message');
    assert.equal(message, ['Скрытые карты:', '', 'OpenTopoMap', ...topo, '', 'Показать все?'].join('\n'));
    await page.click('#modal-dialog-cancel');
    assert.equal((await shownList(page)).items.length, expectedList(['OpenTopoMap', ...topo]).length);
    await page.click('#layers-show-hidden');
    await page.click('#modal-dialog-ok');
    await until(async () => (await toastsShown(page)).includes('Все карты показаны'), 'the toast "Все карты показаны"');
    assert.deepEqual((await shownList(page)).items, expectedList());
    assert.equal(await storedHidden(page), '[]');
  });

  await t.test('👁 with nothing hidden', async () => {
    await page.click('#layers-show-hidden');
    assert.deepEqual(await toastsShown(page), ['Нет скрытых карт']);
    assert.equal(await page.evaluate(() => document.getElementById('modal-dialog').classList.contains('open')), false);
  });

  await t.test('toggling a hidden key shows the layer again', async () => {
    await hideByCross(page, 'LoMaps');
    await page.evaluate(() => window.__layers.layerWindow.toggleLayerHidden('LoMaps'));
    assert.deepEqual(await toastsShown(page), ['Карта скрыта', 'Карта показана']);
    assert.deepEqual((await shownList(page)).items, expectedList());
  });
  assert.deepEqual(app.errors, []);
});

test('an unreadable hidden list counts as empty', async (t) => {
  const cases = [
    { name: 'not JSON', value: '["OpenTopoMap"', hidden: [] },
    { name: 'a JSON text', value: '"OpenTopoMap"', hidden: [] },
    { name: 'a JSON object', value: '{"0":"OpenTopoMap"}', hidden: [] },
    { name: 'null', value: 'null', hidden: [] },
    { name: 'empty', value: '', hidden: [] },
    { name: 'a list with non-texts keeps its texts', value: '["CyclOSM",5,null,{"k":1}]', hidden: ['CyclOSM'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async (tt) => {
      const app = await startLayersProbe(browser, tt, { storage: { 'qvl-hidden-layers': c.value } });
      const { page } = app;
      await recordToasts(page);
      assert.deepEqual((await shownList(page)).items, expectedList(c.hidden));
      await page.keyboard.press('l');
      await page.click('#layers-show-hidden');
      if (c.hidden.length) {
        assert.equal(await page.textContent('#modal-dialog-message'), `Скрытые карты:\n\n${c.hidden.join('\n')}\n\nПоказать все?`);
      } else {
        assert.deepEqual(await toastsShown(page), ['Нет скрытых карт']);
      }
      assert.deepEqual(app.errors, []);
    });
  }
});
