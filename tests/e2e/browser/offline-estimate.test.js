// The estimate's size sample in Chromium against the loopback tile server: it comes by itself
// once the choice rests, the tiles it asks (few, at the middle zoom, inside the area), the
// figure made of their real sizes, a failed or overtaken sample keeping the 25 KB figure, the
// count the package holds, and the download writing the sampled tiles instead of asking again.
import { mkdtemp, rm } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startOfflineProbe, selectArea, settingsState } from './offline-probe.js';
import { estimateTiles, tilePositions } from '../../../page/offline/tile-grid.js';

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
  // Every size line shown, from the window's first one on.
  await app.page.evaluate(() => {
    window.__sizes = [];
    const size = document.getElementById('dl-est-size');
    new MutationObserver(() => window.__sizes.push(size.textContent)).observe(size, { childList: true, characterData: true, subtree: true });
  });
  await selectArea(app.page, AREA);
  await app.page.selectOption('#dl-layer-select', 'OpenTopoMap');
  await app.page.selectOption('#dl-zoom-min', '9');
  await app.page.selectOption('#dl-zoom-max', '11');
  return app;
}

const sizeText = (page) => page.textContent('#dl-est-size');
const untilSampled = (page) => page.waitForFunction(() => document.getElementById('dl-est-size').textContent.startsWith('≈'));
async function until(check, what, ms = 15000) {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 20))) if (check()) return;
  throw new Error(`never: ${what}`);
}
const topoAsked = (app) => app.tileServer.requests.filter(isTopo).map((r) => r.tile);

test('the sample comes by itself: at most 8 tiles of the middle zoom inside the area, the figure from their sizes', async (t) => {
  const app = await setUp(t, (r) => ({ status: 200, headers: { 'content-type': 'image/png' }, body: 'x'.repeat(sizeOf(r.tile)) }));
  const { page } = app;
  const s = await settingsState(page);
  const positions = estimateTiles(s.bounds, 9, 11).total;
  // Until the sample comes: the 25 KB figure; then the sampled one, without a click.
  await untilSampled(page);
  const shown = await page.evaluate(() => window.__sizes);
  assert.equal(shown.filter((x) => x.startsWith('≈')).length, 1, JSON.stringify(shown));
  assert.equal(shown.at(-2), `~${(positions * 0.025).toFixed(1)} МБ`, JSON.stringify(shown));
  const asked = topoAsked(app);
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
  assert.equal(app.tileServer.requests.filter(isTopo).length, asked.length, 'a blended package is not sampled');
  assert.equal(await sizeText(page), `~${(positions * 2 * 0.025).toFixed(1)} МБ`);
  assert.equal((await sampleButton(page)).hidden, true);
  // Unticked: the sample of the same layer, area and zooms is shown again without asking;
  // the package line names the tiles the package holds, as the final toast does.
  await page.uncheck('#dl-overlay-checks .dl-overlay-cb[value="Bing дороги"]');
  assert.equal(await page.textContent('#dl-est-package'), `в пакете: ${positions.toLocaleString('ru-RU')} тайлов`);
  assert.match(await sizeText(page), /^≈ .* \(по \d тайлам\)$/);
  assert.equal(app.tileServer.requests.filter(isTopo).length, asked.length);
  // Another zoom range is another sample: back to the 25 KB figure, then the new one by
  // itself, of the new middle zoom; no tile is asked twice.
  await page.selectOption('#dl-zoom-max', '13');
  assert.equal(await sizeText(page), `~${(estimateTiles(s.bounds, 9, 13).total * 0.025).toFixed(1)} МБ`);
  await untilSampled(page);
  const all = topoAsked(app);
  assert.ok(all.length > asked.length && all.slice(asked.length).every((p) => p.z === 11), JSON.stringify(all));
  assert.equal(new Set(all.map((p) => `${p.z}/${p.x}/${p.y}`)).size, all.length);
  assert.deepEqual(app.externalRequests, []);
});

test('no tile of the sample comes: the 25 KB figure stays; asked again by the button, a toast says why', async (t) => {
  const app = await setUp(t, () => ({ status: 404, body: '' }));
  const { page } = app;
  const before = await sizeText(page);
  // The sample that ran by itself fails quietly (no toast on a link that is down) and leaves
  // the button to ask again.
  await until(() => topoAsked(app).length > 0, 'the sample by itself');
  await page.waitForFunction(() => !document.getElementById('dl-est-sample').disabled);
  assert.equal(await sizeText(page), before);
  assert.ok(!(await toastsShown(page)).some((x) => x.startsWith('Не удалось получить тайлы')));
  const first = topoAsked(app).length;
  await page.click('#dl-est-sample');
  await page.waitForFunction(() => !document.getElementById('dl-est-sample').disabled);
  assert.equal(await sizeText(page), before);
  assert.ok((await toastsShown(page)).includes('Не удалось получить тайлы для оценки: размер оценён по 25 КБ на тайл'));
  assert.deepEqual(await sampleButton(page), { hidden: false, disabled: false, text: '📏 Уточнить по тайлам' });
  assert.ok(topoAsked(app).length > first, 'the button asks again');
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
  const running = () => page.waitForFunction(() => document.getElementById('dl-est-sample').disabled);
  // It starts by itself; the format is not part of it, the layer is.
  await running();
  assert.deepEqual(await sampleButton(page), { hidden: false, disabled: true, text: '⏳ Уточняем...' });
  await page.selectOption('#dl-format', 'osmand');
  assert.equal((await sampleButton(page)).disabled, true);
  await page.selectOption('#dl-layer-select', 'OpenStreetMap');
  assert.deepEqual(await sampleButton(page), { hidden: false, disabled: false, text: '📏 Уточнить по тайлам' });
  assert.equal(await sizeText(page), before, 'a cancelled sample shows nothing');
  // Back on the layer, its sample starts again; closing the window cancels it too.
  await page.selectOption('#dl-layer-select', 'OpenTopoMap');
  await running();
  await page.click('#dl-cancel');
  await selectArea(page, AREA);
  await page.selectOption('#dl-layer-select', 'OpenTopoMap');
  // Once the server answers, the sample that came by itself gives its figure (9 000 bytes a tile).
  release();
  await untilSampled(page);
  const positions = estimateTiles((await settingsState(page)).bounds, 9, 11).total;
  assert.match(await sizeText(page), new RegExp(`^≈ ${((positions * 9000) / 1e6).toFixed(1).replace('.', '\\.')} МБ \\(по \\d тайлам\\)$`));
  assert.deepEqual(await toastsShown(page), ['Выделите область: зажмите ЛКМ и протяните. Escape — отмена.',
    'Выделите область: зажмите ЛКМ и протяните. Escape — отмена.']);
});

test('the download writes the sampled tiles: each tile asked once across the sample and the download', async (t) => {
  const app = await setUp(t, (r) => ({ status: 200, headers: { 'content-type': 'image/png' }, body: `tile ${r.tile.z}/${r.tile.x}/${r.tile.y}` }));
  const { page } = app;
  await untilSampled(page);
  const sampled = topoAsked(app).map((p) => `${p.z}/${p.x}/${p.y}`);
  assert.ok(sampled.length > 0);
  const dir = await mkdtemp(path.join(os.tmpdir(), 'kestrune-sample-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 90000 }), page.click('#dl-start')]);
  const file = path.join(dir, download.suggestedFilename());
  await download.saveAs(file);
  const all = [...tilePositions(estimateTiles((await settingsState(page)).bounds, 9, 11))].map((p) => `${p.z}/${p.x}/${p.y}`);
  const asked = topoAsked(app).map((p) => `${p.z}/${p.x}/${p.y}`);
  assert.equal(new Set(asked).size, asked.length, 'a tile asked twice');
  assert.deepEqual([...asked].sort(), [...all].sort());
  assert.ok(asked.slice(sampled.length).every((k) => !sampled.includes(k)), 'the download asked a sampled tile');
  // Every tile in the package with the bytes its server sent, the sampled ones too.
  const stored = execFileSync('sqlite3', [file, 'SELECT (17 - z) || \'/\' || x || \'/\' || y || \'=\' || CAST(image AS TEXT) FROM tiles'], { encoding: 'utf8' })
    .trim().split('\n');
  assert.deepEqual(stored.sort(), all.map((k) => `${k}=tile ${k}`).sort());
  const toast = (await toastsShown(page)).at(-1);
  assert.equal(toast, `✅ Скачано: ${download.suggestedFilename()} (${all.length} тайлов)`);
  assert.equal(await page.textContent('#dl-est-package'), `в пакете: ${all.length.toLocaleString('ru-RU')} тайлов`);
});
