// Browser end-to-end harness: the built page (build/page/) in Debian's Chromium,
// driven by playwright-core, with every outside host answered on loopback.
//
// Usage in a test file (node:test):
//
//   import { test } from 'node:test';
//   import assert from 'node:assert/strict';
//   import { useBrowser } from './harness.js';
//
//   const browser = useBrowser();          // one Chromium per file: before() / after()
//
//   test('something', async (t) => {
//     const app = await browser.startPage(t, {   // fresh context; closed after the test
//       config: { syncServer: 'https://sync.example.org' }, // merged into config/kestrune.json
//       storage: { 'qvl-settings': { ... } },  // localStorage before the page's scripts run
//       viewport: { width: 1280, height: 800 },
//       clock: { time: '2024-05-01T10:00:00+03:00', pauseAt: ... },  // Playwright clock
//     });
//     await app.page.click('#btn-hand');
//     assert.deepEqual(app.externalRequests, []);
//   });
//
// What startPage gives back:
//   page, context, browser   Playwright objects (the clock, when asked for, is page.clock)
//   baseUrl                  "http://127.0.0.1:PORT/" of the static server
//   config                   the configuration the page was given (/config.json)
//   tileServer               the loopback server standing in for every outside host:
//                            .requests (records: method, host, path, query, headers, body,
//                            tile {z,x,y}), .tileRequests(), .answer(match, reply) for canned
//                            answers, .urlFor(outsideUrl), .origin  (see loopback-servers.js)
//   requests                 every URL the context requested, in order
//   externalRequests         URLs to hosts that are not loopback; each was aborted
//   errors                   uncaught page errors and console.error texts
//   waitReady()              waits for data-ready="1" (after a reload, say)
//   screenshot(name)         writes build/screenshots/<name>.png, returns its path
//   close()                  closes the context and both servers (idempotent)
//
// The configuration: every outside endpoint in config/kestrune.json and in the
// per-test overrides (tile hosts, search, routing, sync, monitoring, the maker's
// site; found by walking the whole document) is rewritten to the loopback service
// server, keeping the original host as the first path segment (loopback-servers.js
// explains the mapping). Empty endpoints stay empty, so the features stay off.
//
// Options besides the above: locale (default "ru-RU"), timezoneId (default
// "Europe/Moscow", so local times are the same on every machine), abort (list of
// RegExp / text / function(url) for requests to fail, e.g. a library that does not
// load), waitReady (default true), readyTimeout (ms, default 20000), path (default
// "index.html"), beforeLoad(app) (runs after the context is set up and before the page
// is opened, e.g. for extra routes).
//
// Chromium: KESTRUNE_CHROMIUM, else "chromium" or "chromium-browser" on PATH. It is
// never downloaded. Playwright adds --no-sandbox itself. It runs sealed: its resolver
// knows loopback only and its background services are off (CHROMIUM_ARGS).
import { before, after } from 'node:test';
import { access, mkdir, readFile } from 'node:fs/promises';
import { constants as fsConstants } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import {
  isLoopbackUrl, mergeConfig, pointConfigAtLoopback, startServiceServer, startStaticServer,
} from './loopback-servers.js';

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const PAGE_DIR = path.join(REPO_ROOT, 'build', 'page');
export const SCREENSHOT_DIR = path.join(REPO_ROOT, 'build', 'screenshots');
const DEFAULT_CONFIG = path.join(REPO_ROOT, 'config', 'kestrune.json');

// Sealed: the browser's resolver knows loopback only (every other name fails to resolve,
// whatever the page or the browser's own services ask for), and its background services
// are off. The request guard of each context (guardNetwork) comes on top of this.
export const RESOLVER_RULES = 'MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1';
const CHROMIUM_ARGS = [
  `--host-resolver-rules=${RESOLVER_RULES}`,
  '--dns-prefetch-disable',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--no-default-browser-check',
  '--no-pings',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-default-apps',
  '--disable-domain-reliability',
  '--disable-client-side-phishing-detection',
  '--disable-sync',
  '--disable-breakpad',
  '--metrics-recording-only',
  '--safebrowsing-disable-auto-update',
];

// ---------------------------------------------------------------- browser

export async function findChromium() {
  const fromEnv = process.env.KESTRUNE_CHROMIUM;
  if (fromEnv) {
    if (await isExecutable(fromEnv)) return fromEnv;
    throw new Error(`KESTRUNE_CHROMIUM=${fromEnv} is not an executable file`);
  }
  for (const name of ['chromium', 'chromium-browser']) {
    for (const dir of (process.env.PATH || '').split(path.delimiter).filter(Boolean)) {
      const candidate = path.join(dir, name);
      if (await isExecutable(candidate)) return candidate;
    }
  }
  throw new Error('Chromium not found on PATH: install the chromium package '
    + '(apt-get install chromium) or set KESTRUNE_CHROMIUM to its path');
}

async function isExecutable(file) {
  try {
    await access(file, fsConstants.X_OK);
    return true;
  } catch {
    return false;
  }
}

export async function launchBrowser({ timeout = 60000 } = {}) {
  const executablePath = await findChromium();
  try {
    return await chromium.launch({ executablePath, headless: true, args: CHROMIUM_ARGS, timeout });
  } catch (e) {
    throw new Error(`Chromium (${executablePath}) did not start: ${e.message}`);
  }
}

// One browser for the test file, launched in before() and closed in after(); pages
// left open by a failed test are closed there too.
export function useBrowser(launchOptions) {
  let browser = null;
  const open = new Set();
  before(async () => { browser = await launchBrowser(launchOptions); });
  after(async () => {
    for (const app of open) await app.close().catch(() => {});
    await browser?.close().catch(() => {});
  });
  return {
    get browser() { return browser; },
    // startPage(options) or startPage(t, options): with the test context the page
    // is closed when the test ends.
    async startPage(t, options) {
      const isTestContext = t && typeof t.after === 'function' && typeof t.test === 'function';
      if (!isTestContext) [t, options] = [null, t];
      if (!browser) throw new Error('useBrowser(): the browser is not started (call startPage inside a test)');
      const app = await startPage(browser, options);
      open.add(app);
      const close = app.close;
      app.close = async () => { open.delete(app); await close(); };
      t?.after(() => app.close());
      return app;
    },
  };
}

// ---------------------------------------------------------------- page

export async function startPage(browser, options = {}) {
  const {
    config: overrides = {},
    storage = null,
    viewport = { width: 1280, height: 800 },
    clock = null,
    locale = 'ru-RU',
    timezoneId = 'Europe/Moscow',
    abort = [],
    waitReady = true,
    readyTimeout = 20000,
    path: pagePath = 'index.html',
    beforeLoad = null,
  } = options;

  await access(path.join(PAGE_DIR, 'index.html')).catch(() => {
    throw new Error(`${path.relative(REPO_ROOT, PAGE_DIR)}/index.html is missing: run "node scripts/build-page.mjs" first`);
  });

  const cleanups = [];
  let closed = false;
  const app = {
    browser,
    requests: [],
    externalRequests: [],
    errors: [],
    async close() {
      if (closed) return;
      closed = true;
      for (const fn of cleanups.reverse()) await fn().catch(() => {});
    },
  };

  try {
    const tileServer = await startServiceServer();
    cleanups.push(() => tileServer.close());
    const defaults = JSON.parse(await readFile(DEFAULT_CONFIG, 'utf8'));
    const config = pointConfigAtLoopback(mergeConfig(defaults, overrides), tileServer.origin);
    const staticServer = await startStaticServer({ root: PAGE_DIR, configJson: () => config });
    cleanups.push(() => staticServer.close());

    const context = await browser.newContext({
      viewport, locale, timezoneId, deviceScaleFactor: 1, serviceWorkers: 'block',
    });
    cleanups.push(() => context.close());
    Object.assign(app, { context, tileServer, config, baseUrl: `${staticServer.origin}/` });

    await guardNetwork(context, app, abort);
    if (clock) {
      const { time, pauseAt } = clock === true ? {} : clock;
      await context.clock.install(time === undefined ? {} : { time });
      if (pauseAt !== undefined) await context.clock.pauseAt(pauseAt);
    }

    const page = await context.newPage();
    app.page = page;
    page.on('pageerror', (e) => app.errors.push(`pageerror: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') app.errors.push(`console.error: ${m.text()}`); });

    if (storage) await seedStorage(page, app.baseUrl, storage);
    app.requests.length = 0;
    app.waitReady = (timeout = readyTimeout) => waitForReady(app, timeout);
    app.screenshot = (name) => saveScreenshot(page, name);

    if (beforeLoad) await beforeLoad(app);
    await page.goto(new URL(pagePath, app.baseUrl).href, { waitUntil: 'domcontentloaded', timeout: readyTimeout })
      .catch((e) => { throw new Error(`the page did not load from ${app.baseUrl}${pagePath}: ${e.message}`); });
    if (waitReady) await app.waitReady();
    return app;
  } catch (e) {
    await app.close();
    throw e;
  }
}

// Every request passes here: loopback ones go on (unless the test asked to fail
// them), any other host is aborted and recorded.
async function guardNetwork(context, app, abort) {
  const matchers = abort.map((m) => (typeof m === 'function' ? m
    : m instanceof RegExp ? (url) => m.test(url) : (url) => url.includes(m)));
  await context.route('**/*', async (route) => {
    const url = route.request().url();
    app.requests.push(url);
    try {
      if (/^(https?|wss?):/i.test(url) && !isLoopbackUrl(url)) {
        app.externalRequests.push(url);
        await route.abort('blockedbyclient');
      } else if (matchers.some((m) => m(url))) {
        await route.abort('failed');
      } else {
        await route.continue();
      }
    } catch {
      // the page or context closed while the request was in flight
    }
  });
  await context.routeWebSocket(/.*/, (ws) => {
    const url = ws.url();
    app.requests.push(url);
    if (isLoopbackUrl(url)) {
      ws.connectToServer();
    } else {
      app.externalRequests.push(url);
      ws.close({ code: 1008, reason: 'outside host blocked by the test harness' });
    }
  });
}

// localStorage of the page's origin, written from a blank page of the same origin
// before index.html is opened, so the page's scripts find it at start.
async function seedStorage(page, baseUrl, storage) {
  const entries = Object.entries(storage).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]);
  await page.goto(new URL('__harness_blank', baseUrl).href);
  await page.evaluate((list) => {
    localStorage.clear();
    for (const [k, v] of list) localStorage.setItem(k, v);
  }, entries);
}

async function waitForReady(app, timeout) {
  try {
    await app.page.waitForFunction(() => document.documentElement.dataset.ready === '1', null,
      { timeout, polling: 50 });
  } catch (e) {
    const details = [
      app.errors.length ? `errors: ${app.errors.join(' | ')}` : 'no page errors',
      app.externalRequests.length ? `blocked outside requests: ${app.externalRequests.join(', ')}` : null,
    ].filter(Boolean).join('; ');
    throw new Error(`the page did not set data-ready="1" within ${timeout} ms (${details}): ${e.message.split('\n')[0]}`);
  }
}

async function saveScreenshot(page, name) {
  await mkdir(SCREENSHOT_DIR, { recursive: true });
  const file = path.join(SCREENSHOT_DIR, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

// ---------------------------------------------------------------- map helpers

// The Web-Mercator pixel of a point at a zoom, as Leaflet's EPSG:3857 projects it.
export function projectToPixel(lat, lon, zoom, tileSize = 256) {
  const MAX_LAT = 85.0511287798;
  const phi = (Math.max(-MAX_LAT, Math.min(MAX_LAT, lat)) * Math.PI) / 180;
  const scale = tileSize * 2 ** zoom;
  return {
    x: scale * (0.5 + lon / 360),
    y: scale * (0.5 - Math.log(Math.tan(Math.PI / 4 + phi / 2)) / (2 * Math.PI)),
  };
}

// The tiles Leaflet loads for a view: the pixel bounds of a width × height map
// around the (floored) centre pixel, turned into a tile range. Returns [{z, x, y}].
export function tilesInView({ lat, lon, zoom, width, height, tileSize = 256 }) {
  const c = projectToPixel(lat, lon, zoom, tileSize);
  const cx = Math.floor(c.x);
  const cy = Math.floor(c.y);
  const n = 2 ** zoom;
  const x0 = Math.floor((cx - width / 2) / tileSize);
  const x1 = Math.ceil((cx + width / 2) / tileSize) - 1;
  const y0 = Math.max(0, Math.floor((cy - height / 2) / tileSize));
  const y1 = Math.min(n - 1, Math.ceil((cy + height / 2) / tileSize) - 1);
  const tiles = [];
  for (let y = y0; y <= y1; y++) {
    for (let x = x0; x <= x1; x++) tiles.push({ z: zoom, x: ((x % n) + n) % n, y });
  }
  return tiles;
}
