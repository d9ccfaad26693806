// Continuing a large download in the real host: an area of about 200,000 positions whose
// package already holds three quarters of them. Prints the time from the click on
// "⬇ Продолжить" to the loopback server's first request (the host's set difference of the
// area and the package's index comes first), and how long the package took to fill.
// Build first (./scripts/build.sh):
// "scattered" leaves every fourth position missing (a run each) instead of the area's end;
// "refresh" ticks "Обновить старше N дней": the tiles put in by sqlite3 have no fetch time, so
// all of them are old and fetched again too (the set difference then also reads the times).
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/offline-resume.mjs [positions] [present-share] [scattered|refresh]
import http from 'node:http';
import path from 'node:path';
import os from 'node:os';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { startHost } from '../tests/e2e/host/host-harness.js';
import { TILE_PNG } from '../tests/e2e/browser/loopback-servers.js';
import { estimateTiles, tilePositions } from '../page/offline/tile-grid.js';
import { openAndSelect, poll, setZooms } from './offline-host-steps.mjs';

const wanted = Number(process.argv[2] || 200000);
const share = Number(process.argv[3] || 0.75);
const scattered = process.argv[4] === 'scattered';
const refresh = process.argv[4] === 'refresh';
let asked = []; // times of the requests, ms
const server = http.createServer((req, res) => {
  asked.push(performance.now());
  res.writeHead(200, { 'Content-Type': 'image/png' });
  res.end(TILE_PNG);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;
const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-resume-bench-'));
const file = path.join(dir, 'bench.sqlitedb');
const host = await startHost({ config: { tileHosts: { osm: '', openTopoMap: origin } }, dialogs: [file] });
const toast = () => host.exec('return document.getElementById("toast").textContent');
try {
  await openAndSelect(host, { dx: 225, dy: 170, zMin: 9, zMax: 9 });
  let zMax = 9;
  let total = await setZooms(host, 9, zMax);
  while (total < wanted && zMax < 18) total = await setZooms(host, 9, ++zMax);
  // A few tiles, then a stop: the package on disk and "⬇ Продолжить" offered.
  await host.exec('document.getElementById("dl-start").click()');
  await poll(host, 'return document.getElementById("dl-prog-status").textContent.includes(" / ")');
  await host.exec('document.getElementById("dl-stop").click()');
  await poll(host, 'return !document.getElementById("dl-resume").hidden');
  // The package made to hold the first share of the positions (sqlite3, one transaction).
  const job = JSON.parse(execFileSync('sqlite3', [file, 'SELECT job FROM kestrune_download'], { encoding: 'utf8' }));
  const all = [...tilePositions(estimateTiles(job.bounds, job.zMin, job.zMax))];
  const present = Math.round(all.length * share);
  const sql = path.join(dir, 'fill.sql');
  const t0 = performance.now();
  const held0 = scattered ? all.filter((_, i) => i % 4 !== 0) : all.slice(0, present);
  writeFileSync(sql, ['BEGIN;', ...held0.map((p) => `INSERT OR IGNORE INTO tiles VALUES (${p.x},${p.y},${17 - p.z},0,X'00');`), 'COMMIT;'].join('\n'));
  execFileSync('sqlite3', [file, `.read ${sql}`]);
  const fillMs = performance.now() - t0;
  const held = Number(execFileSync('sqlite3', [file, 'SELECT count(*) FROM tiles'], { encoding: 'utf8' }));

  if (refresh) await host.exec('const r = document.getElementById("dl-refresh"); r.checked = true; r.dispatchEvent(new Event("change"));');
  asked = [];
  const click = performance.now();
  await host.exec('document.getElementById("dl-resume").click()');
  await poll(host, 'return /уже были/.test(document.getElementById("dl-prog-status").textContent)', 5);
  const shown = performance.now();
  const status = await host.exec('return document.getElementById("dl-prog-status").textContent');
  while (!asked.length) await new Promise((r) => setTimeout(r, 2));
  const firstMs = asked[0] - click;
  await host.exec('document.getElementById("dl-stop").click()');
  await poll(host, 'return /^⏹/.test(document.getElementById("toast").textContent)');
  console.log(`resume${scattered ? ' (scattered)' : ''}${refresh ? ' (refresh, all old)' : ''}: ${all.length} positions (zooms ${job.zMin}–${job.zMax}), ${held} in the package: first new request ${firstMs.toFixed(0)} ms after the click, progress with "уже были" ${(shown - click).toFixed(0)} ms (${status}); the package filled by sqlite3 in ${(fillMs / 1000).toFixed(1)} s; ${await toast()}; load ${os.loadavg()[0].toFixed(1)}`);
} finally {
  await host.quit();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
