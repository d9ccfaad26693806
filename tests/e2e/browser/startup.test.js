// The built page starts in a real Chromium: Leaflet loaded and the other libraries left
// for later, the start view's tiles asked for and drawn, the status bar, and not one
// request beyond loopback. The SQLite and chart libraries load on first demand, once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, tilesInView } from './harness.js';
import { startProbePage, NO_TILES } from './probe-page.js';

const browser = useBrowser();

const START = { lat: 55.75, lon: 37.62, zoom: 10 };
const key = (t) => `${t.z}/${t.x}/${t.y}`;
const LATER_LIBRARY = /\/(sql-wasm\.(js|wasm)|chart\.umd\.js|chartjs-plugin-annotation\.min\.js)$/;

test('the page starts offline-clean: Leaflet alone, start-view tiles, status bar, no outside request', async (t) => {
  // introduction already dismissed: it would cover the map
  const app = await browser.startPage(t, { storage: { 'qvl-onboarding-done': '1' } });
  const { page } = app;

  await t.test('Leaflet is loaded; the SQLite and chart libraries are neither loaded nor asked for', async () => {
    await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
    const libs = await page.evaluate(() => ({
      leaflet: typeof L === 'object' && L.version, sqlJs: typeof initSqlJs, chart: typeof Chart,
    }));
    assert.deepEqual(libs, { leaflet: '1.9.4', sqlJs: 'undefined', chart: 'undefined' });
    // Leaflet's style sheet is inline; config.json stands in for what the host injects; the
    // features on demand have their chunks (startup-lazy.test.js), started before it is done
    const own = app.requests.filter((url) => url.startsWith(app.baseUrl)).map((url) => url.slice(app.baseUrl.length))
      .map((name) => name.replace(/^(chunks\/\w+-)[0-9a-f]+\.js$/, '$1*.js'));
    assert.deepEqual(own.sort(), ['chunks/gnss-*.js', 'chunks/live-*.js', 'chunks/offline-*.js', 'chunks/report-*.js',
      'chunks/search-*.js', 'config.json', 'index.html', 'leaflet.js']);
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

test('the toolbar and status bar are painted before Leaflet runs; the map follows', async (t) => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const app = await browser.startPage(t, {
    storage: { 'qvl-onboarding-done': '1' },
    waitReady: false,
    beforeLoad: (a) => a.context.route(/\/leaflet\.js$/, async (route) => {
      await held;
      await route.fallback();
    }),
  });
  const { page } = app;
  await page.waitForFunction(() => performance.getEntriesByType('paint').some((e) => e.name === 'first-contentful-paint'));
  const before = await page.evaluate(() => ({
    leaflet: typeof L, ready: document.documentElement.dataset.ready || null,
    version: document.querySelector('#statusbar .sb-version').getBoundingClientRect().height > 0,
  }));
  assert.deepEqual(before, { leaflet: 'undefined', ready: null, version: true });
  release();
  await app.waitReady();
  await page.waitForSelector('img.leaflet-tile-loaded', { timeout: 15000 });
  assert.deepEqual(app.errors, []);
});

test('a page whose map library does not load says so', async (t) => {
  const app = await browser.startPage(t, { abort: [/\/leaflet\.js$/], waitReady: false });
  await app.page.waitForFunction(() => document.getElementById('toast').textContent !== '');
  const toast = await app.page.evaluate(() => [document.getElementById('toast').textContent, document.getElementById('toast').dataset.type]);
  assert.deepEqual(toast, ['❌ Не удалось загрузить библиотеку карты', 'error']);
});

// The probe page with the loaders on window.__startupProbe; `blocked` holds the library
// file names whose requests fail for now.
async function startLoaderProbe(t, blocked = new Set()) {
  return startProbePage(browser, t, 'startup', {}, {
    defaults: NO_TILES,
    setup: (a) => a.context.route(LATER_LIBRARY, (route) => {
      const name = new URL(route.request().url()).pathname.slice(1);
      return blocked.has(name) ? route.abort('failed') : route.fallback();
    }),
  });
}

const countAsked = (app, name) => app.requests.filter((url) => new URL(url).pathname === `/${name}`).length;

test('the SQLite and chart libraries load on first demand, once, and work', async (t) => {
  const app = await startLoaderProbe(t);
  const { page } = app;
  assert.deepEqual(app.requests.filter((url) => LATER_LIBRARY.test(url)), [], 'asked for during start-up');

  await t.test('loadSqlJs: one load for concurrent and later calls; an in-memory database answers SELECT 1', async () => {
    const r = await page.evaluate(async () => {
      const { loadSqlJs } = window.__startupProbe;
      const [a, b] = [loadSqlJs(), loadSqlJs()];
      const SQL = await a;
      const db = new SQL.Database();
      const rows = db.exec('SELECT 1 AS one');
      db.close();
      return { same: a === b && (await loadSqlJs()) === SQL, rows, scripts: document.querySelectorAll('script[src="sql-wasm.js"]').length };
    });
    assert.deepEqual(r, { same: true, rows: [{ columns: ['one'], values: [[1]] }], scripts: 1 });
    assert.deepEqual([countAsked(app, 'sql-wasm.js'), countAsked(app, 'sql-wasm.wasm')], [1, 1]);
  });

  await t.test('loadCharts: Chart with the annotation plug-in draws a chart, loaded once', async () => {
    const r = await page.evaluate(async () => {
      const { loadCharts } = window.__startupProbe;
      const [a, b] = [loadCharts(), loadCharts()];
      const Chart = await a;
      const canvas = document.createElement('canvas');
      document.body.append(canvas);
      const chart = new Chart(canvas, {
        type: 'line',
        data: { labels: ['КП1', 'КП2'], datasets: [{ data: [1, 3] }] },
        options: { animation: false, plugins: { annotation: { annotations: { limit: { type: 'line', yMin: 2, yMax: 2 } } } } },
      });
      const out = { same: a === b && (await loadCharts()) === Chart, version: Chart.version, max: chart.scales.y.max,
        annotation: Boolean(Chart.registry.plugins.get('annotation')) };
      chart.destroy();
      canvas.remove();
      return out;
    });
    assert.deepEqual(r, { same: true, version: '4.4.7', max: 3, annotation: true });
    assert.deepEqual([countAsked(app, 'chart.umd.js'), countAsked(app, 'chartjs-plugin-annotation.min.js')], [1, 1]);
  });
  assert.deepEqual(app.errors, []);
});

// [loader, file that fails, its message, the files the loader runs]: the script itself, or
// only what comes after it
const FAILURES = [
  ['loadSqlJs', 'sql-wasm.js', 'Не удалось загрузить библиотеку SQLite', ['sql-wasm.js']],
  ['loadSqlJs', 'sql-wasm.wasm', 'Не удалось загрузить библиотеку SQLite', ['sql-wasm.js']],
  ['loadCharts', 'chart.umd.js', 'Не удалось загрузить библиотеку графиков', ['chart.umd.js', 'chartjs-plugin-annotation.min.js']],
  ['loadCharts', 'chartjs-plugin-annotation.min.js', 'Не удалось загрузить библиотеку графиков', ['chart.umd.js', 'chartjs-plugin-annotation.min.js']],
];

test('a library that does not load rejects with its message, the page goes on, and a later call loads it', async (t) => {
  for (const [loader, failing, message, scripts] of FAILURES) {
    await t.test(`${loader} with ${failing} failing`, async (tt) => {
      const blocked = new Set([failing]);
      const app = await startLoaderProbe(tt, blocked);
      const { page } = app;
      const attempt = () => page.evaluate((name) => window.__startupProbe[name]().then(
        (lib) => ({ ok: typeof (lib.Database || lib) === 'function' }), (e) => ({ error: e.message })), loader);

      assert.deepEqual(await attempt(), { error: message });

      // the page goes on: a toolbar button opens its window, the map reports the cursor
      await page.click('#btn-about');
      await page.waitForSelector('#modal-about.open');
      await page.click('#modal-about .modal-close');
      const box = await page.locator('#map').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.waitForFunction(() => document.getElementById('sb-coords').textContent !== '—');

      blocked.clear();
      assert.deepEqual(await attempt(), { ok: true }, 'the next call after the failure loads it');
      const ran = await page.evaluate((names) => names.map((n) => document.querySelectorAll(`script[src="${n}"]`).length), scripts);
      assert.deepEqual(ran, scripts.map(() => 1), 'a script that had loaded is not run again');
      // the engine's own line for the failed request is all the console shows
      assert.deepEqual(app.errors.filter((e) => !e.includes('Failed to load resource')), []);
    });
  }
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
