// "Мои карты" in a real Chromium: the form and its refusals, the list (labels as text),
// selecting a layer of the user's own (tiles from the loopback server, TMS rows, its own
// subdomains, back from a Yandex projection), deleting, map descriptions imported through
// the browser's chooser (one with nested entities refused), and a reload that keeps the
// list in order and the chosen layer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { useBrowser, REPO_ROOT } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startLayersProbe, selectLayer, mapView, until } from './layers-probe.js';
import { BILLION_LAUGHS } from '../../page/map-descriptions/billion-laughs.js';

const browser = useBrowser();
const SAMPLES = path.join(REPO_ROOT, 'tests', 'page', 'map-descriptions');
const HOSTILE = 'Моя <img src=x onerror="window.__owned=1"> карта';

const entries = (page) => page.evaluate(() => [...document.querySelectorAll('#custom-layers-list .layer-entry')]
  .map((e) => [e.querySelector('.layer-text').textContent, e.querySelector('.custom-layer-kind').textContent]));
const listText = (page) => page.textContent('#custom-layers-list');
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('qvl-custom-layers')).map((r) => [r.name, r.url, r.maxZoom, r.tms, r.subdomains, typeof r.id]));
const formShown = (page) => page.evaluate(() => !document.getElementById('custom-layer-form').hidden);
const lastToast = async (page) => (await toastsShown(page)).at(-1);

async function fill(page, values) {
  for (const [id, v] of Object.entries(values)) {
    if (id === 'cl-tms') await page.selectOption('#cl-tms', v);
    else await page.fill(`#${id}`, v);
  }
}

async function importFile(page, name, text) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#cl-import')]);
  assert.equal(await chooser.element().evaluate((e) => e.accept), '.xml,.XML');
  await chooser.setFiles({ name, mimeType: 'application/xml', buffer: Buffer.from(text) });
}

test('my own layers: form, list, selection, import, deletion, and a reload', async (t) => {
  const app = await startLayersProbe(browser, t, { storage: { 'qvl-custom-layers': '{not json' } });
  const { page } = app;
  await recordToasts(page);
  await page.keyboard.press('l');
  assert.equal(await listText(page), 'Нет добавленных карт. Нажмите «+ Добавить»', 'an unreadable value is an empty list');
  assert.equal(await formShown(page), false);
  await page.click('#cl-show-add');
  assert.equal(await formShown(page), true);
  assert.deepEqual(await page.evaluate(() => ['cl-name', 'cl-url', 'cl-subdomains'].map((id) => document.getElementById(id).placeholder)),
    ['Моя карта', 'https://server/{z}/{x}/{y}.png', 'abc (необязательно)']);
  assert.equal(await page.inputValue('#cl-maxzoom'), '18');

  const template = app.tileServer.urlFor('https://{s}.mine.example/t/{z}/{x}/{y}.png');
  await t.test('refusals keep the form open with its contents; nothing is stored', async () => {
    for (const [values, toast] of [
      [{ 'cl-name': '  ', 'cl-url': template }, '⚠ Укажите название и URL'],
      [{ 'cl-name': 'Без y', 'cl-url': 'https://a.example/{z}/{x}.png' }, '⚠ URL должен содержать {x}, {y}, {z}'],
      [{ 'cl-name': 'Файл', 'cl-url': 'file:///tmp/{z}/{x}/{y}.png' }, '⚠ Адрес карты должен начинаться с http:// или https://'],
    ]) {
      await fill(page, values);
      await page.click('#cl-add');
      assert.equal(await lastToast(page), toast);
      assert.equal(await formShown(page), true);
      assert.equal(await page.inputValue('#cl-url'), values['cl-url']);
    }
    assert.equal(await page.evaluate(() => localStorage.getItem('qvl-custom-layers')), '{not json');
  });

  await t.test('adding: listed as text with its kind and zoom, stored in order; the form empties name and URL', async () => {
    await fill(page, { 'cl-name': ` ${HOSTILE} `, 'cl-url': ` ${template} `, 'cl-maxzoom': '15', 'cl-tms': '1', 'cl-subdomains': 'pq' });
    await page.click('#cl-add');
    assert.equal(await lastToast(page), `✓ Карта добавлена: ${HOSTILE}`);
    assert.equal(await formShown(page), false);
    assert.deepEqual(await page.evaluate(() => ['cl-name', 'cl-url', 'cl-maxzoom', 'cl-tms', 'cl-subdomains'].map((id) => document.getElementById(id).value)),
      ['', '', '15', '1', 'pq']);
    await page.click('#cl-show-add');
    await fill(page, { 'cl-name': 'Вторая', 'cl-url': template, 'cl-maxzoom': '', 'cl-tms': '0', 'cl-subdomains': '' });
    await page.click('#cl-add');
    assert.deepEqual(await entries(page), [[HOSTILE, 'TMS z15'], ['Вторая', 'XYZ z18']]);
    assert.deepEqual(await stored(page), [[HOSTILE, template, 15, true, 'pq', 'number'], ['Вторая', template, 18, false, 'abc', 'number']]);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
  });

  await t.test('selecting one, also from a Yandex layer: Web Mercator, its tiles, labels and mark', async () => {
    await selectLayer(page, 'Яндекс Схема');
    assert.equal((await mapView(page)).crs, 'EPSG3395');
    await page.keyboard.press('l');
    const from = app.tileServer.requests.length;
    await page.locator('#custom-layers-list .layer-entry').first().click();
    const v = await mapView(page);
    assert.deepEqual([v.crs, v.layerName, v.toolbar, v.statusBar, v.windowOpen], ['EPSG3857', `custom:${HOSTILE}`, `🗺 ${HOSTILE} ▾`, HOSTILE, false]);
    assert.equal(await lastToast(page), `Карта: ${HOSTILE}`);
    const custom = () => app.tileServer.requests.slice(from).filter((r) => r.host.endsWith('.mine.example'));
    const z = (await until(() => custom()[0], 'custom tiles')).tile.z;
    const centreRow = await page.evaluate((zoom) => Math.floor(window.__layers.store.map.project(window.__layers.store.map.getCenter(), zoom).y / 256), z);
    // The tiles come one by one (slowly on a loaded machine): wait for the centre's.
    const tiles = await until(() => (custom().some((r) => r.tile.y === 2 ** z - 1 - centreRow) ? custom() : null), 'the centre tile', 15000)
      .catch(() => custom());
    assert.ok(tiles.every((r) => /^[pq]\.mine\.example$/.test(r.host)), tiles.map((r) => r.host).join());
    const rows = tiles.map((r) => r.tile.y);
    assert.ok(rows.includes(2 ** z - 1 - centreRow), `TMS rows: ${rows} (centre row ${centreRow} at z${z})`);
    await page.keyboard.press('l');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#modal-layers .layer-entry.active')].map((e) => e.dataset.layerName)), [`custom:${HOSTILE}`]);
  });

  await t.test('importing map descriptions through the chooser; a malformed one adds nothing', async () => {
    await page.click('#cl-show-add');
    await importFile(page, 'rmaps-source.xml', fs.readFileSync(path.join(SAMPLES, 'rmaps-source.xml')));
    await until(async () => (await lastToast(page)) === '✓ Импортирована карта: Генштаб 500м', 'the import');
    assert.equal(await formShown(page), false);
    await page.click('#cl-show-add');
    await importFile(page, 'broken.xml', '<map>\n  <name>Сломана</name>\n  <url>https://a.example/{z}/{x}/{y}.png</map>');
    await until(async () => (await lastToast(page)) === '⚠ Ошибка разбора XML: строка 3 — файл «broken.xml»', 'the refusal');
    await importFile(page, 'no-y.xml', '<map><url>https://a.example/{$zoom}/{$x}.png</url></map>');
    await until(async () => (await lastToast(page)) === '⚠ URL в XML не содержит {x}, {y}, {z}', 'the template refusal');
    // Nested entities that a parser would blow up to gigabytes: refused before parsing.
    await importFile(page, 'laughs.xml', BILLION_LAUGHS);
    await until(async () => (await lastToast(page)) === '⚠ Ошибка разбора XML: в файле «laughs.xml» есть объявление '
      + '<!DOCTYPE> или <!ENTITY>; такие описания карт не принимаются', 'the declaration refusal');
    assert.equal(await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r('a frame')))), 'a frame');
    assert.deepEqual((await entries(page)).map(([n]) => n), [HOSTILE, 'Вторая', 'Генштаб 500м']);
    assert.deepEqual((await stored(page))[2], ['Генштаб 500м', 'http://maps.example.net/gs500/{z}/{x}/{y}.jpg', 14, true, 'abc', 'number']);
  });

  await t.test('a reload keeps the list in order and selects the custom layer again', async () => {
    await page.reload();
    await app.waitReady();
    await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
    assert.deepEqual((await entries(page)).map(([n]) => n), [HOSTILE, 'Вторая', 'Генштаб 500м']);
    const v = await mapView(page);
    assert.deepEqual([v.layerName, v.toolbar, v.crs], [`custom:${HOSTILE}`, `🗺 ${HOSTILE} ▾`, 'EPSG3857']);
  });

  await t.test('deleting: gone from the list and the storage; the shown layer stays until another is chosen; after a reload the start layer', async () => {
    await recordToasts(page);
    await page.keyboard.press('l');
    const first = page.locator('#custom-layers-list .layer-entry').first();
    await first.hover();
    await first.locator('.custom-layer-delete').click();
    assert.equal(await lastToast(page), 'Карта удалена');
    assert.deepEqual((await stored(page)).map(([n]) => n), ['Вторая', 'Генштаб 500м']);
    assert.equal((await mapView(page)).layerName, `custom:${HOSTILE}`);
    await page.reload();
    await app.waitReady();
    await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
    assert.equal((await mapView(page)).layerName, 'OpenStreetMap');
  });
  assert.deepEqual(app.errors, []);
});
