// Tile download throughput in the real host (WebKit, package written through the host's
// tiles service) against a loopback tile server that answers every tile after a fixed
// latency (default 50 ms). Prints positions per second from the click to the saved toast;
// the ceiling of four requests in flight is 4 / latency. Build first (./scripts/build.sh):
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/offline-host.mjs [latency-ms] [zoom-max]
import http from 'node:http';
import path from 'node:path';
import os from 'node:os';
import { mkdtempSync, rmSync } from 'node:fs';
import { startHost, selectDownloadArea } from '../tests/e2e/host/host-harness.js';
import { TILE_PNG } from '../tests/e2e/browser/loopback-servers.js';

const latency = Number(process.argv[2] || 50);
const zMax = Number(process.argv[3] || 13);
const server = http.createServer((req, res) => setTimeout(() => {
  res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'image/png' });
  res.end(TILE_PNG);
}, latency));
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;
const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-offline-bench-'));
const file = path.join(dir, 'bench.sqlitedb');
const host = await startHost({ config: { tileHosts: { osm: '', openTopoMap: origin } }, dialogs: [file] });
const wait = async (body) => { while (!(await host.exec(body))) await new Promise((r) => setTimeout(r, 20)); };
try {
  await wait('return document.documentElement.dataset.startup === "done"');
  await host.exec('document.getElementById("onboarding-start")?.click()');
  await selectDownloadArea(host, { half: [120, 80], zoomMax: zMax });
  const t0 = Date.now();
  await host.exec('document.getElementById("dl-start").click()');
  await wait('return document.getElementById("toast").textContent.startsWith("✅ Сохранено")');
  const sec = (Date.now() - t0) / 1000;
  const n = Number(/\((\d+) тайлов\)/.exec(await host.exec('return document.getElementById("toast").textContent'))[1]);
  console.log(`host: ${n} positions in ${sec.toFixed(1)} s = ${(n / sec).toFixed(1)} positions/s (latency ${latency} ms, ceiling ${(4000 / latency).toFixed(0)})`);
} finally {
  await host.quit();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
