// Features carried as chunks of their own (page/lazy-features.js) in the built page: start-up
// asks for none of the idle ones, a feature used while its chunk is still on the way acts
// once it arrives, and a chunk that does not load says so while the page goes on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { NO_TILES } from './probe-page.js';
import { fakeNominatim, place, searchRequests } from './search-probe.js';

const browser = useBrowser();

const chunkOf = (feature) => new RegExp(`/chunks/${feature}-[0-9a-f]+\\.js$`);
const FEATURE_CHUNK = /\/chunks\/(offline|report|search|live|gnss)-[0-9a-f]+\.js$/;
const toast = (page) => page.evaluate(() => {
  const el = document.getElementById('toast');
  return el.classList.contains('show') ? [el.textContent, el.dataset.type] : null;
});

// Opens the built page with the chunk of `feature` held back until release() is called.
async function pageWithHeldChunk(t, feature) {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let asked = 0;
  const app = await browser.startPage(t, {
    ...NO_TILES,
    storage: { 'qvl-onboarding-done': '1' },
    beforeLoad: (a) => a.context.route(chunkOf(feature), async (route) => {
      asked += 1;
      await held;
      await route.fallback();
    }),
  });
  return { app, release, asked: () => asked };
}

const isOpen = (id) => `document.getElementById('${id}').classList.contains('open')`;
const exists = (id) => `document.getElementById('${id}') !== null`;
const searches = (app) => searchRequests(app.tileServer).map((r) => r.query.q);

// Per feature: what the user does, and what shows it done (false while the chunk is held).
const USED_BEFORE_ARRIVAL = [
  { feature: 'offline', how: 'key D', use: (app) => app.page.keyboard.press('d'),
    done: (app) => app.page.evaluate(() => document.getElementById('toast').textContent.startsWith('Выделите область')) },
  { feature: 'offline', how: '⬇ Офлайн карты', use: (app) => app.page.click('#btn-offline'),
    done: (app) => app.page.evaluate(`${isOpen('modal-offline')} && ${exists('offline-select-area')}`) },
  { feature: 'live', how: '📡 Live', use: (app) => app.page.click('#btn-live'),
    done: (app) => app.page.evaluate(() => document.getElementById('toast').textContent
      === '⚠ Мониторинг не настроен: не задан адрес сервера мониторинга') },
  { feature: 'gnss', how: '🛰 GPS', use: (app) => app.page.click('#btn-gnss'),
    done: (app) => app.page.evaluate(() => document.getElementById('btn-gnss').classList.contains('active')) },
  { feature: 'search', how: 'Enter in the search box',
    // Typed key by key: the keys must still type while the chunk is on the way.
    use: async (app) => {
      await app.page.locator('#search-input').pressSequentially('Тверь');
      await app.page.press('#search-input', 'Enter');
    },
    done: async (app) => searches(app).includes('Тверь') },
];

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function eventually(check, what) {
  for (let i = 0; i < 200; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`not done within 10 s: ${what}`);
}

test('a feature used while its chunk is on the way acts once it arrives', async (t) => {
  for (const { feature, how, use, done } of USED_BEFORE_ARRIVAL) {
    await t.test(`${feature}: ${how}`, async (tt) => {
      const { app, release, asked } = await pageWithHeldChunk(tt, feature);
      fakeNominatim(app.tileServer, { Тверь: [place(56.86, 35.9, 'Тверь, Россия')] });
      await use(app);
      await frames(app.page);
      assert.equal(await done(app), false, 'acted before its chunk arrived');
      assert.ok(asked() >= 1, 'its chunk was not asked for');
      release();
      await eventually(() => done(app), feature);
      assert.deepEqual(app.errors, []);
    });
  }
});

test('the map comes up without the features; start-up is done once they have started', async (t) => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const asked = [];
  const app = await browser.startPage(t, {
    ...NO_TILES,
    storage: { 'qvl-onboarding-done': '1' },
    beforeLoad: (a) => a.context.route(FEATURE_CHUNK, async (route) => {
      asked.push(route.request().url().match(FEATURE_CHUNK)[1]);
      await held;
      await route.fallback();
    }),
  });
  const { page } = app;
  await frames(page);
  const before = await page.evaluate(() => ({
    startup: document.documentElement.dataset.startup || null,
    map: document.querySelectorAll('#map .leaflet-pane').length > 0,
    ready: document.documentElement.dataset.ready,
    toolbar: document.getElementById('btn-live').getBoundingClientRect().width > 0,
  }));
  assert.deepEqual(before, { startup: null, map: true, ready: '1', toolbar: true });
  release();
  await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
  assert.deepEqual([...asked].sort(), ['gnss', 'live', 'offline', 'report', 'search']);
  // Started: the routing window is filled.
  assert.equal(await page.evaluate(() => document.getElementById('route-pick-a') !== null), true);
  assert.deepEqual(app.errors, []);
});

// Per feature whose chunk fails: how it is used, the name in the toast, and what must be left
// on the page afterwards.
const FAILED_CHUNKS = [
  { feature: 'live', use: (page) => page.click('#btn-live'), title: 'Мониторинг участников',
    left: (page) => page.evaluate(() => ({ panelShown: document.getElementById('live-panel')?.hidden === false })),
    expected: { panelShown: false } },
  // Its window opens at once; without the chunk it would stay empty, so it closes again.
  { feature: 'offline', use: (page) => page.click('#btn-offline'), title: 'Офлайн карты',
    left: (page) => page.evaluate(() => ({ windowOpen: document.getElementById('modal-offline').classList.contains('open') })),
    expected: { windowOpen: false } },
];

test('a chunk that does not load: a toast names the feature, the page goes on', async (t) => {
  for (const { feature, use, title, left, expected } of FAILED_CHUNKS) {
    await t.test(feature, async (tt) => {
      const app = await browser.startPage(tt, { ...NO_TILES, storage: { 'qvl-onboarding-done': '1' }, abort: [chunkOf(feature)] });
      const { page } = app;
      await page.waitForFunction(() => document.documentElement.dataset.startup === 'done');
      await use(page);
      const text = `❌ Не удалось загрузить модуль «${title}»`;
      await page.waitForFunction((t) => document.getElementById('toast').textContent === t, text);
      assert.deepEqual(await toast(page), [text, 'error']);
      await eventually(async () => JSON.stringify(await left(page)) === JSON.stringify(expected), 'the page as it was');
      // Another feature and the frame still work.
      await page.click('#btn-gnss');
      await page.waitForFunction(() => document.getElementById('btn-gnss').classList.contains('active'));
      await page.click('#btn-settings');
      await page.waitForFunction(() => document.getElementById('modal-settings').classList.contains('open'));
      // What was logged is the failed chunk, nothing else.
      const failed = new RegExp(`/chunks/${feature}-|net::ERR_FAILED`);
      assert.ok(app.errors.length > 0 && app.errors.every((e) => failed.test(e)), app.errors.join('\n'));
    });
  }
});
