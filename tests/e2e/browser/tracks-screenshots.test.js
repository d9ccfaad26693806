// Screenshots for review (build/screenshots/): a drawn track with the tracks window, and a
// route built from waypoints with the routes window and its control points.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startGeoProbe, clickAt } from './tracks-routes-probe.js';

const browser = useBrowser();

test('screenshot: a drawn track and the tracks window', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  await page.evaluate(() => {
    const { tracks, bus } = window.__geo;
    const tr = tracks.createTrackFromPoints([[55.62, 38.10], [55.66, 38.16], [55.70, 38.13], [55.74, 38.20]].map(([lat, lng]) => ({ lat, lng })), 'Пролог <СС1>', { pointSize: 4 });
    tr.source = 'android';
    tr.syncedAt = '2024-05-01T07:00:00Z';
    bus.emit('tracks-changed');
  });
  await page.keyboard.press('t');
  for (const p of [[55.80, 36.95], [55.76, 37.02], [55.79, 37.12], [55.73, 37.20], [55.77, 37.30]]) await clickAt(page, ...p);
  await page.click('#lbl-tracks');
  await page.click('#track-build-finish');
  await page.click('#track-list .trk-row:nth-child(2) .trk-meta');
  await page.check('#track-list .trk-row:nth-child(1) .track-play-cb');
  // hover a point of the first track (right of the window) for its tooltip
  const p = await page.evaluate(() => {
    const map = window.__geo.store.map;
    const c = map.latLngToContainerPoint(window.__geo.store.tracks[0].points[1]);
    const r = map.getContainer().getBoundingClientRect();
    return { x: r.left + c.x, y: r.top + c.y };
  });
  await page.mouse.move(p.x, p.y);
  await page.waitForSelector('.track-point-tooltip');
  const file = await app.screenshot('tracks-window');
  assert.ok(file.endsWith('tracks-window.png'));
  assert.deepEqual(app.errors, []);
});

test('screenshot: a route and the routes window', async (t) => {
  const app = await startGeoProbe(browser, t);
  const { page } = app;
  const wps = [[55.70, 37.40], [55.80, 37.50], [55.74, 37.62], [55.82, 37.72]];
  await page.keyboard.press('w');
  for (const w of wps) await clickAt(page, ...w);
  await page.keyboard.press('Escape');
  await page.keyboard.press('r');
  for (const w of wps) await clickAt(page, ...w);
  await page.click('#lbl-routes');
  await page.click('#route-build-finish');
  await page.evaluate(() => {
    const { routes, bus } = window.__geo;
    routes.createRouteFromPoints([{ lat: -33.87, lng: -70.67 }, { lat: -33.5, lng: -70.2 }], 'Атакама', ['Старт', 'Финиш']);
    bus.emit('routes-changed');
  });
  await page.click('#route-list .rte-block:nth-child(1) .rte-summary');
  await page.keyboard.press('r');
  await clickAt(page, ...wps[0]);
  await clickAt(page, ...wps[2]);
  await page.click('#lbl-routes');
  await page.waitForTimeout(400); // the window's fade-in
  const file = await app.screenshot('routes-window');
  assert.ok(file.endsWith('routes-window.png'));
  assert.deepEqual(app.errors, []);
});
