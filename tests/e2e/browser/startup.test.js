// The built page starts in a real Chromium: libraries loaded, the start view's tiles
// asked for and drawn, the status bar, and not one request beyond loopback.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, tilesInView } from './harness.js';

const browser = useBrowser();

const START = { lat: 55.75, lon: 37.62, zoom: 10 };
const key = (t) => `${t.z}/${t.x}/${t.y}`;

test('the page starts offline-clean: libraries, start-view tiles, status bar, no outside request', async (t) => {
  // introduction already dismissed: it would cover the map 500 ms after the start
  const app = await browser.startPage(t, { storage: { 'qvl-onboarding-done': '1' } });
  const { page } = app;

  await t.test('libraries carried with the page are loaded', async () => {
    const libs = await page.evaluate(() => ({
      leaflet: typeof L === 'object' && L.version,
      sqlJs: typeof initSqlJs,
      chart: typeof Chart === 'function' && Chart.version,
      annotation: typeof Chart === 'function' && Boolean(Chart.registry.plugins.get('annotation')),
    }));
    assert.deepEqual(libs, { leaflet: '1.9.4', sqlJs: 'function', chart: '4.4.7', annotation: true });
  });

  const mapBox = await page.locator('#map').boundingBox();
  const expected = tilesInView({ ...START, width: mapBox.width, height: mapBox.height });

  await t.test('toolbar on top, status bar at the bottom, the map fills the rest and is uncovered', async () => {
    const box = async (sel) => {
      const b = await page.locator(sel).boundingBox();
      assert.ok(b, `${sel} is not displayed`);
      return { top: b.y, bottom: b.y + b.height, height: b.height };
    };
    const [toolbar, statusbar, map] = [await box('#toolbar'), await box('#statusbar'), await box('#map')];
    const viewportHeight = page.viewportSize().height;
    assert.deepEqual(
      { toolbarTop: toolbar.top, toolbarHeight: toolbar.height, statusbarBottom: statusbar.bottom, statusbarHeight: statusbar.height },
      { toolbarTop: 0, toolbarHeight: 58, statusbarBottom: viewportHeight, statusbarHeight: 26 },
    );
    assert.deepEqual({ mapTop: map.top, mapBottom: map.bottom }, { mapTop: toolbar.bottom, mapBottom: statusbar.top });
    const centreIsMap = await page.evaluate(() => {
      const r = document.getElementById('map').getBoundingClientRect();
      const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      return Boolean(hit && hit.closest('#map'));
    });
    assert.equal(centreIsMap, true, 'something covers the centre of the map');
  });

  await t.test('the start view centres the expected tile', () => {
    assert.ok(expected.some((tile) => tile.x === 619 && tile.y === 320), `tiles: ${expected.map(key)}`);
  });

  await t.test('the tile images of the start view have loaded', async () => {
    await page.waitForFunction((count) => {
      const tiles = [...document.querySelectorAll('img.leaflet-tile')];
      return tiles.length === count
        && tiles.every((img) => img.complete && img.naturalWidth === 256 && img.classList.contains('leaflet-tile-loaded'));
    }, expected.length, { timeout: 15000, polling: 100 }).catch((e) => {
      throw new Error(`start-view tiles did not load (${expected.length} expected): ${e.message.split('\n')[0]}`);
    });
  });

  await t.test('the tile server was asked for exactly the start view, on the OSM subdomains', () => {
    const tileRequests = app.tileServer.tileRequests();
    const asked = [...new Set(tileRequests.map((r) => key(r.tile)))].sort();
    assert.deepEqual(asked, expected.map(key).sort());
    for (const r of tileRequests) {
      assert.match(r.host, /^[abc]\.tile\.openstreetmap\.org$/);
      assert.match(r.path, /^\/10\/\d+\/\d+\.png$/);
    }
  });

  await t.test('the status bar shows the product and version', async () => {
    const version = page.locator('#statusbar').getByText('Kestrune · v0.8.2', { exact: true });
    assert.equal(await version.isVisible(), true);
    assert.equal(await page.title(), '🧭 Kestrune Desktop v0.8.2');
  });

  await t.test('no request leaves the machine and the page raised no error', async () => {
    await page.waitForLoadState('networkidle');
    assert.deepEqual(app.externalRequests, []);
    assert.ok(app.requests.length > 0);
    assert.deepEqual(app.errors, []);
  });

  await t.test('screenshot of the start view', async () => {
    await page.waitForFunction(() => [...document.querySelectorAll('img.leaflet-tile')]
      .every((img) => getComputedStyle(img).opacity === '1'), null, { timeout: 5000 });
    await app.screenshot('browser-start');
  });
});

test('an outside request is aborted and recorded, not sent', async (t) => {
  const app = await browser.startPage(t);
  const outcome = await app.page.evaluate(() => fetch('https://example.org/probe').then(() => 'sent', () => 'refused'));
  assert.equal(outcome, 'refused');
  assert.deepEqual(app.externalRequests, ['https://example.org/probe']);
});

test('the page still starts when the SQLite and chart libraries fail to load', async (t) => {
  const app = await browser.startPage(t, { abort: [/\/(sql-wasm|chart\.umd|chartjs-plugin-annotation\.min)\.js$/] });
  const libs = await app.page.evaluate(() => [typeof L, typeof initSqlJs, typeof Chart]);
  assert.deepEqual(libs, ['object', 'undefined', 'undefined']);
  await app.page.waitForSelector('img.leaflet-tile-loaded', { timeout: 15000 });
});

test('local storage given to the harness is there when the page starts, and the clock is the test\'s', async (t) => {
  const time = Date.parse('2024-05-01T07:00:00Z');
  const app = await browser.startPage(t, {
    storage: { 'qvl-harness-probe': { a: 1 } },
    clock: { time, pauseAt: time + 1000 },
  });
  const seen = await app.page.evaluate(() => ({ stored: localStorage.getItem('qvl-harness-probe'), now: Date.now() }));
  assert.equal(seen.stored, '{"a":1}');
  assert.ok(seen.now >= time && seen.now <= time + 1000, `page time ${new Date(seen.now).toISOString()}`);
  await app.page.clock.runFor(60000);
  const later = await app.page.evaluate(() => Date.now());
  assert.ok(later >= time + 60000, 'runFor moves the page clock');
});
