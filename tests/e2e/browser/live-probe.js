// The monitoring tests' page: the page's template and style with live-probe-entry.js
// (window.__liveProbe), its monitoring server the loopback fake of live-fake.js (or a
// real server given in options.config), the map without tiles and the page clock paused
// (clock: null leaves the page's own clock; pauseAt: another moment to stop it at).
import { startProbePage, NO_TILES } from './probe-page.js';
import { fakeDeviceList, LIVE_CONFIG } from './live-fake.js';

const START_TIME = '2024-05-01T10:00:00Z';
// The clock stops here, a minute after the start (the start-up takes a few seconds), so
// the times the page shows are the same on every run.
export const PAGE_TIME = '2024-05-01T10:01:00Z';
export const POLL_MS = 4000;
const ANIMATION_MS = 500;

export async function startLiveProbe(browser, t, options = {}) {
  const { pauseAt = PAGE_TIME, ...rest } = options;
  const app = await startProbePage(browser, t, 'live', {
    clock: { time: START_TIME },
    ...rest,
    config: { ...NO_TILES.config, ...LIVE_CONFIG, ...(options.config || {}) },
  });
  app.fake = fakeDeviceList(app);
  if (options.clock !== null) await app.page.clock.pauseAt(new Date(pauseAt));
  return app;
}

// The request under way (if any) has been answered and its answer handled.
export const settle = (page) => page.waitForFunction(() => !window.__liveProbe.liveState.inFlight);

// A condition on the test's side (what the loopback server saw), checked every 20 ms.
export async function waitFor(check, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 20));
  }
}

// One poll period on the page clock, then its answer handled.
export async function nextPoll(page) {
  await page.clock.runFor(POLL_MS);
  await settle(page);
}

// Runs the clock from an answer's handling to the next tick (a toggle's animation ran).
export const nextPollAfterToggle = async (page) => {
  await page.clock.runFor(POLL_MS - ANIMATION_MS);
  await settle(page);
};

// A click on "📡 Live", its first answer handled and the map's zoom animation run.
export async function toggle(page) {
  await page.click('#btn-live');
  await settle(page);
  await page.clock.runFor(ANIMATION_MS);
}

export const view = (page) => page.evaluate(() => {
  const map = window.__liveProbe.store.map;
  const c = map.getCenter();
  return { lat: +c.lat.toFixed(6), lng: +c.lng.toFixed(6), zoom: map.getZoom() };
});

export const markerIds = (page) => page.evaluate(() => [...window.__liveProbe.liveState.markers.keys()].sort());

// Per marker on the map as the monitoring canvas drew it: its name and speed, the
// diamond's side, the label's size, and the colour and opacity of the pixels inside the
// diamond (beside its star).
export const markersShown = (page) => page.evaluate(() => {
  const layer = window.__liveProbe.liveState.layer;
  if (!layer) return [];
  const canvas = document.querySelector('.live-canvas');
  const box = canvas.getBoundingClientRect();
  const mapBox = window.__liveProbe.store.map.getContainer().getBoundingClientRect();
  const ratio = canvas.width / box.width;
  const ctx = canvas.getContext('2d');
  return layer.drawn().map((m) => {
    const x = Math.round((mapBox.left + m.at.x + 0.3 * m.side - box.left) * ratio);
    const y = Math.round((mapBox.top + m.at.y - box.top) * ratio);
    const [r, g, b, a] = ctx.getImageData(x, y, 1, 1).data;
    return {
      name: m.name, speed: m.speed, side: m.side, label: m.label,
      colour: `rgb(${r}, ${g}, ${b})`, opacity: Math.round(a / 25.5) / 10,
    };
  }).sort((a, b) => a.name.localeCompare(b.name));
});

// Clicks the marker of the device named `name` (as shown) on its diamond.
export async function clickMarker(page, name) {
  const at = await page.evaluate((n) => {
    const m = window.__liveProbe.liveState.layer.drawn().find((d) => d.name === n);
    const box = window.__liveProbe.store.map.getContainer().getBoundingClientRect();
    return { x: box.left + m.at.x, y: box.top + m.at.y };
  }, name);
  await page.mouse.move(at.x - 30, at.y - 30);
  await page.mouse.click(at.x, at.y);
}

export const panel = (page) => page.evaluate(() => ({
  header: document.getElementById('live-header-text').textContent,
  dot: document.getElementById('live-status-dot').dataset.state || '',
  open: document.getElementById('live-sidebar').classList.contains('open'),
  button: document.getElementById('btn-live').classList.contains('live-on'),
  rows: [...document.querySelectorAll('.live-row')].map((r) => ({
    name: r.querySelector('.live-row-name').textContent,
    meta: r.querySelector('.live-row-meta').textContent,
    speed: r.querySelector('.live-row-speed:not([hidden])')?.textContent ?? null,
    offline: r.classList.contains('offline'),
  })),
}));

// A device record as the server lists it, `ageMs` before the page clock's present.
export const device = (page, fields, ageMs = 2000) => page.evaluate(([f, age]) => ({
  status: age <= 30000 ? 'online' : 'offline', ...f, lastUpdate: new Date(Date.now() - age).toISOString(),
}), [fields, ageMs]);
