// The estimate's size sample in Chromium against the loopback tile server: the tiles it asks
// (few, at the middle zoom, inside the area), the figure made of their real sizes, a failed
// or overtaken sample keeping the 25 KB figure, and the count the package holds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startOfflineProbe, selectArea, settingsState } from './offline-probe.js';
import { estimateTiles } from '../../../page/offline/tile-grid.js';

const browser = useBrowser();
const AREA = { south: 55.6, west: 37.4, north: 55.9, east: 37.8 };
// The layer the map does not show, so that every request of it is the sample's.
const isTopo = (r) => r.tile && r.host.endsWith('tile.opentopomap.org');
const sizeOf = ({ x, y }) => 1000 * (5 + ((x + 2 * y) % 7)); // 5 000 … 11 000 bytes
const sampleButton = (page) => page.evaluate(() => {
  const b = document.getElementById('dl-est-sample');
  return { hidden: b.hidden, disabled: b.disabled, text: b.textContent };
});

async function setUp(t, answer) {
  const app = await startOfflineProbe(browser, t);
  app.tileServer.answer(isTopo, answer);
  await recordToasts(app.page);
  await selectArea(app.page, AREA);
  await app.page.selectOption('#dl-layer-select', 'OpenTopoMap');
  await app.page.selectOption('#dl-zoom-min', '9');
  await app.page.selectOption('#dl-zoom-max', '11');
  return app;
}

const sizeText = (page) => page.textContent('#dl-est-size');

test('the sample: at most 8 tiles of the middle zoom inside the area, the figure from their sizes', async (t) => {
  const app = await setUp(t, (r) => ({ status: 200, headers: { 'content-type': 'image/png' }, body: 'x'.repeat(sizeOf(r.tile)) }));
  const { page } = app;
  const s = await settingsState(page);
  const positions = estimateTiles(s.bounds, 9, 11).total;
  // Until asked: the 25 KB figure, and no tile of the layer asked.
  assert.equal(await sizeText(page), `~${(positions * 0.025).toFixed(1)} МБ`);
  assert.deepEqual(await sampleButton(page), { hidden: false, disabled: false, text: '📏 Уточнить по тайлам' });
  assert.equal(app.tileServer.requests.filter(isTopo).length, 0);

  await page.click('#dl-est-sample');
  await page.waitForFunction(() => document.getElementById('dl-est-size').textContent.startsWith('≈'));
  const asked = app.tileServer.requests.filter(isTopo).map((r) => r.tile);
  const mid = estimateTiles(s.bounds, 10, 10).ranges[0];
  assert.ok(asked.length > 0 && asked.length <= 8, `${asked.length} sample requests`);
  assert.equal(asked.length, Math.min(8, mid.count));
  for (const p of asked) {
    assert.ok(p.z === 10 && p.x >= mid.xMin && p.x <= mid.xMax && p.y >= mid.yMin && p.y <= mid.yMax, JSON.stringify(p));
  }
  const mean = asked.reduce((sum, p) => sum + sizeOf(p), 0) / asked.length;
  assert.equal(await sizeText(page), `≈ ${((positions * mean) / 1e6).toFixed(1)} МБ (по ${asked.length} тайлам)`);
  assert.equal((await sampleButton(page)).hidden, true);

  // Overlays ticked: the package holds one blended tile per position, said beside the count
  // asked, and the size goes back to the 25 KB figure (a blended tile is not the layer's).
  await page.click('#dl-blend summary');
  await page.check('#dl-overlay-checks .dl-overlay-cb[value="Bing дороги"]');
  assert.equal(await page.textContent('#dl-est-package'), `в пакете: ${positions.toLocaleString('ru-RU')} тайлов (слои сведены в один)`);
  assert.equal(await sizeText(page), `~${(positions * 2 * 0.025).toFixed(1)} МБ`);
  assert.equal((await sampleButton(page)).hidden, true);
  // Unticked: the sample of the same layer, area and zooms is shown again without asking.
  await page.uncheck('#dl-overlay-checks .dl-overlay-cb[value="Bing дороги"]');
  assert.equal(await page.isHidden('#dl-est-package'), true);
  assert.match(await sizeText(page), /^≈ .* \(по \d тайлам\)$/);
  assert.equal(app.tileServer.requests.filter(isTopo).length, asked.length);
  // Another zoom range is another sample: back to the 25 KB figure.
  await page.selectOption('#dl-zoom-max', '13');
  assert.equal(await sizeText(page), `~${(estimateTiles(s.bounds, 9, 13).total * 0.025).toFixed(1)} МБ`);
  assert.equal((await sampleButton(page)).hidden, false);
  assert.deepEqual(app.externalRequests, []);
});

test('no tile of the sample comes: the 25 KB figure stays, and a toast says why', async (t) => {
  const app = await setUp(t, () => ({ status: 404, body: '' }));
  const { page } = app;
  const before = await sizeText(page);
  await page.click('#dl-est-sample');
  await page.waitForFunction(() => !document.getElementById('dl-est-sample').disabled);
  assert.equal(await sizeText(page), before);
  assert.ok((await toastsShown(page)).includes('Не удалось получить тайлы для оценки: размер оценён по 25 КБ на тайл'));
  assert.deepEqual(await sampleButton(page), { hidden: false, disabled: false, text: '📏 Уточнить по тайлам' });
});

test('a running sample is cancelled by a change of layer and by "Отмена"; the window stays usable', async (t) => {
  let release = null;
  const held = new Promise((resolve) => { release = resolve; });
  const app = await setUp(t, async () => {
    await held;
    return { status: 200, headers: { 'content-type': 'image/png' }, body: 'x'.repeat(9000) };
  });
  const { page } = app;
  const before = await sizeText(page);
  await page.click('#dl-est-sample');
  assert.deepEqual(await sampleButton(page), { hidden: false, disabled: true, text: '⏳ Уточняем...' });
  await page.selectOption('#dl-format', 'osmand');
  await page.selectOption('#dl-layer-select', 'OpenStreetMap');
  await page.selectOption('#dl-layer-select', 'OpenTopoMap');
  assert.deepEqual(await sampleButton(page), { hidden: false, disabled: false, text: '📏 Уточнить по тайлам' });
  assert.equal(await sizeText(page), before, 'a cancelled sample shows nothing');
  // Closing the window cancels too: opened again, nothing runs.
  await page.click('#dl-est-sample');
  await page.click('#dl-cancel');
  await selectArea(page, AREA);
  await page.selectOption('#dl-layer-select', 'OpenTopoMap');
  assert.deepEqual(await sampleButton(page), { hidden: false, disabled: false, text: '📏 Уточнить по тайлам' });
  // Once the server answers, a new sample gives its figure (9 000 bytes a tile).
  release();
  await page.click('#dl-est-sample');
  await page.waitForFunction(() => document.getElementById('dl-est-size').textContent.startsWith('≈'));
  const positions = estimateTiles((await settingsState(page)).bounds, 9, 11).total;
  assert.match(await sizeText(page), new RegExp(`^≈ ${((positions * 9000) / 1e6).toFixed(1).replace('.', '\\.')} МБ \\(по \\d тайлам\\)$`));
  assert.deepEqual(await toastsShown(page), ['Выделите область: зажмите ЛКМ и протяните. Escape — отмена.',
    'Выделите область: зажмите ЛКМ и протяните. Escape — отмена.']);
});
