// The estimate's tile sample in the real host: it comes by itself, its requests go the
// download's way, through the host's tile fetch (the loopback server sends no CORS headers,
// so the web view alone could not read them), at most 8 of the middle zoom, and the figure is
// made of their real sizes. The download then writes the sampled tiles (the host's lanes
// fetch the others): each tile asked once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import os from 'node:os';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { startHost, untilInPage, selectDownloadArea } from './host-harness.js';
import { estimateTiles, tilePositions } from '../../../page/offline/tile-grid.js';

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

test('inside the host the sample asks by itself at most 8 tiles of the middle zoom and the download does not ask them again', async (t) => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-sample-'));
  const file = path.join(dir, 'оценка.sqlitedb');
  const host = await startHost({ config: { tileHosts: { osm: '', openTopoMap: origin } }, dialogs: [file] });
  t.after(() => { host.quit(); rmSync(dir, { recursive: true, force: true }); });
  await untilInPage(host, 'return document.documentElement.dataset.startup === "done"', 'start-up', 30000);
  await host.exec('document.getElementById("onboarding-start")?.click()');
  assert.equal(await selectDownloadArea(host, { half: [150, 100], zoomMin: 9, zoomMax: 11 }), true);
  const size = () => host.exec('return document.getElementById("dl-est-size").textContent');
  const positions = Number((await host.exec('return document.getElementById("dl-est-tiles").textContent')).replace(/\D/g, ''));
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

  const sampled = asked.map((p) => `${p.z}/${p.x}/${p.y}`);
  await host.exec('document.getElementById("dl-start").click()');
  await untilInPage(host, 'return /^✅ Сохранено/.test(document.getElementById("toast").textContent)', 'the saved toast', 60000);
  const job = JSON.parse(execFileSync('sqlite3', [file, 'SELECT job FROM kestrune_download'], { encoding: 'utf8' }));
  const all = [...tilePositions(estimateTiles(job.bounds, job.zMin, job.zMax))].map((p) => `${p.z}/${p.x}/${p.y}`);
  const keys = asked.map((p) => `${p.z}/${p.x}/${p.y}`);
  assert.equal(new Set(keys).size, keys.length, 'a tile asked twice');
  assert.deepEqual([...keys].sort(), [...all].sort());
  assert.ok(keys.slice(sampled.length).every((k) => !sampled.includes(k)));
  assert.equal(await host.exec('return document.getElementById("toast").textContent'), `✅ Сохранено: оценка.sqlitedb (${all.length} тайлов)`);
  // The sampled tiles are in the package with their bytes.
  const sizes = execFileSync('sqlite3', [file, 'SELECT (17 - z) || \'/\' || x || \'/\' || y || \'=\' || length(image) FROM tiles'], { encoding: 'utf8' }).trim().split('\n');
  assert.deepEqual(sizes.sort(), all.map((k) => { const [, x, y] = k.split('/').map(Number); return `${k}=${sizeOf(x, y)}`; }).sort());
});
