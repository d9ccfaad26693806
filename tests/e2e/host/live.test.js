// Monitoring in the real host (WebKit) against kestrune-server on loopback: three devices
// report (two in the OsmAnd form, one as JSON), "📡 Live" shows them as markers and rows,
// and a screenshot of the view is kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startHost, repoRoot } from './host-harness.js';
import { startLiveServer } from '../browser/live-server.js';

const shot = path.join(repoRoot, 'build', 'screenshots', 'host-live.png');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(host, script, expected, ms = 20000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await host.exec(script);
    if (expected(last)) return last;
    await sleep(100);
  }
  assert.fail(`waited for ${script}; last: ${JSON.stringify(last)}`);
}

test('monitoring on with three reporting devices in the real host', async (t) => {
  const server = await startLiveServer();
  t.after(() => server.close());
  const now = Date.now();
  await server.osmand({ id: 'car-7', lat: '55.7512', lon: '37.6184', speed: '32.4', altitude: '150', batt: '76' }, now - 3000);
  await server.osmand({ id: 'moto-2', lat: '55.7702', lon: '37.6655', speed: '0' }, now - 12 * 60000);
  await server.json({ deviceId: 'truck-1', lat: 55.7281, lon: 37.5823, speed: 48, battery: 51 }, now - 1000);
  server.name('car-7', 'Экипаж 7 <b>Ралли</b>');
  server.name('truck-1', 'Грузовик Камаз-Мастер');

  const host = await startHost({ config: { monitoringServer: server.url, tileHosts: { osm: '' } } });
  t.after(() => host.quit());
  await waitFor(host, 'return document.documentElement.dataset.startup', (v) => v === 'done');
  await host.exec('localStorage.setItem("qvl-onboarding-done", "1"); document.getElementById("onboarding")?.remove();');
  await host.exec('document.getElementById("btn-live").click()');

  const header = await waitFor(host, 'return document.getElementById("live-header-text").textContent',
    (v) => v.startsWith('Участники ('));
  assert.equal(header, 'Участники (2/3)');
  // The markers' canvas shows the devices' colours: green for the two online, orange for
  // the one that reported 10 minutes ago.
  const colours = await host.exec(`const c = document.querySelector('.live-canvas');
    const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const found = new Set();
    for (let i = 0; i < px.length; i += 4) if (px[i + 3] === 255) found.add(px[i] + ',' + px[i + 1] + ',' + px[i + 2]);
    return ['34,197,94', '255,152,0', '255,214,0', '136,136,136'].filter((k) => found.has(k))`);
  assert.deepEqual(colours, ['34,197,94', '255,152,0']);
  const rows = await host.exec(`return [...document.querySelectorAll('.live-row')].map((r) => [
    r.querySelector('.live-row-name').textContent, r.classList.contains('offline')])`);
  assert.deepEqual(rows, [['Грузовик Камаз-Мастер', false], ['Экипаж 7 <b>Ралли</b>', false], ['moto-2', true]]);
  assert.equal(await host.exec('return document.getElementById("live-status-dot").dataset.state'), 'ok');
  assert.equal(await host.exec('return document.querySelectorAll("#live-sidebar b").length'), 0);
  // The picture after the first fit's zoom has ended and WebKit has painted it.
  await waitFor(host, 'return !document.querySelector(".leaflet-zoom-anim")', Boolean);
  await sleep(2000);
  await host.screenshot(shot);
});

// More devices than the list shows: WebKit writes the rows out of sight after the first
// frame (an idle callback or a task after the frame), and the list is whole and in order
// before the next answer (which would write every row anyway).
test('monitoring in the real host: a first list longer than the panel shows gets every row', async (t) => {
  const server = await startLiveServer();
  t.after(() => server.close());
  const count = 80;
  const now = Date.now();
  const ids = Array.from({ length: count }, (_, i) => `dev-${String(i).padStart(2, '0')}`);
  for (const [i, id] of ids.entries()) {
    await server.json({ deviceId: id, lat: 55.7 + (i % 10) * 0.003, lon: 37.6 + Math.floor(i / 10) * 0.003, speed: 30 }, now - 1000);
  }
  const host = await startHost({ config: { monitoringServer: server.url, tileHosts: { osm: '' } } });
  t.after(() => host.quit());
  await waitFor(host, 'return document.documentElement.dataset.startup', (v) => v === 'done');
  await host.exec('localStorage.setItem("qvl-onboarding-done", "1"); document.getElementById("onboarding")?.remove();');
  await host.exec(`window.__listRequests = 0;
    const pageFetch = window.fetch;
    window.fetch = (url, ...rest) => {
      if (String(url).includes('/api/live2/devices')) window.__listRequests += 1;
      return pageFetch(url, ...rest);
    };
    document.getElementById("btn-live").click()`);
  await waitFor(host, 'return document.getElementById("live-header-text").textContent', (v) => v === `Участники (${count}/${count})`);
  const list = await waitFor(host, `return { requests: window.__listRequests,
    names: [...document.querySelectorAll(".live-row-name")].map((el) => el.textContent) }`, (v) => v.names.length === count);
  assert.deepEqual(list, { requests: 1, names: ids });
});
