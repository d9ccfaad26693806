// The estimate's tile sample in the real host: its requests go the download's way, through the
// host's tile fetch (the loopback server sends no CORS headers, so the web view alone could
// not read them), at most 8 of the middle zoom, and the figure is made of their real sizes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startHost, untilInPage, selectDownloadArea } from './host-harness.js';

let server; let origin; const asked = [];
const sizeOf = (x, y) => 1000 * (4 + ((x + 3 * y) % 9)); // 4 000 … 12 000 bytes

before(async () => {
  server = http.createServer((req, res) => {
    const m = /\/(\d+)\/(\d+)\/(\d+)\.png/.exec(req.url);
    if (!m) return res.writeHead(404).end();
    const [z, x, y] = m.slice(1).map(Number);
    asked.push({ z, x, y });
    res.writeHead(200, { 'Content-Type': 'image/png' });
    return res.end('x'.repeat(sizeOf(x, y)));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => { server.closeAllConnections?.(); server.close(); });

test('inside the host the sample asks at most 8 tiles of the middle zoom through the host and shows their size', async (t) => {
  const host = await startHost({ config: { tileHosts: { osm: '', openTopoMap: origin } }, dialogs: [] });
  t.after(() => host.quit());
  await untilInPage(host, 'return document.documentElement.dataset.startup === "done"', 'start-up', 30000);
  await host.exec('document.getElementById("onboarding-start")?.click()');
  assert.equal(await selectDownloadArea(host, { half: [150, 100], zoomMin: 9, zoomMax: 11 }), true);
  const size = () => host.exec('return document.getElementById("dl-est-size").textContent');
  const positions = Number((await host.exec('return document.getElementById("dl-est-tiles").textContent')).replace(/\D/g, ''));
  assert.equal(await size(), `~${(positions * 0.025).toFixed(1)} МБ`);
  assert.equal(asked.length, 0, 'nothing asked before the click');

  await host.exec('document.getElementById("dl-est-sample").click()');
  await untilInPage(host, 'return document.getElementById("dl-est-size").textContent.startsWith("≈")', 'the sampled size', 30000);
  assert.ok(asked.length > 0 && asked.length <= 8, `${asked.length} sample requests`);
  // Inside the area: its corners as the window shows them (4 decimals, so one tile of slack).
  const corner = async (id) => (await host.exec(`return document.getElementById("${id}").textContent`)).split(', ').map(Number);
  const [[south, west], [north, east]] = [await corner('dl-sw'), await corner('dl-ne')];
  const col = (lng) => Math.floor(((lng + 180) / 360) * 1024);
  const row = (lat) => Math.floor(((1 - Math.log(Math.tan((lat * Math.PI) / 180) + 1 / Math.cos((lat * Math.PI) / 180)) / Math.PI) / 2) * 1024);
  for (const p of asked) {
    assert.equal(p.z, 10, JSON.stringify(p));
    assert.ok(p.x >= col(west) - 1 && p.x <= col(east) + 1 && p.y >= row(north) - 1 && p.y <= row(south) + 1, JSON.stringify(p));
  }
  const mean = asked.reduce((sum, p) => sum + sizeOf(p.x, p.y), 0) / asked.length;
  assert.equal(await size(), `≈ ${((positions * mean) / 1e6).toFixed(1)} МБ (по ${asked.length} тайлам)`);
});
