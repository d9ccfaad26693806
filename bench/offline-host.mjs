// Tile download throughput in the real host (WebKit, package written through the host's
// tiles service) against a loopback tile server that answers every tile after a fixed
// latency (default 50 ms). Prints positions per second from the click to the saved toast;
// the ceiling of four requests in flight is 4 / latency. "steady" counts from the first
// request to the last answer, without the save dialog, the package's opening and closing;
// the ratio compares it with the ceiling, and the server's own latency as measured shows
// how much of the gap is the test server's (node's timers fire late). Build first (./scripts/build.sh):
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/offline-host.mjs [latency-ms] [zoom-max]
import http from 'node:http';
import path from 'node:path';
import os from 'node:os';
import { mkdtempSync, rmSync } from 'node:fs';
import { startHost } from '../tests/e2e/host/host-harness.js';
import { TILE_PNG } from '../tests/e2e/browser/loopback-servers.js';
import { openAndSelect, downloadUntilSaved } from './offline-host-steps.mjs';

const latency = Number(process.argv[2] || 50);
const zMax = Number(process.argv[3] || 13);
let first = 0; let last = 0; const served = [];
const server = http.createServer((req, res) => {
  const asked = performance.now();
  setTimeout(() => {
    if (!first) first = Date.now() - latency;
    last = Date.now();
    res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'image/png' });
    res.end(TILE_PNG);
    served.push(performance.now() - asked);
  }, latency);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;
const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-offline-bench-'));
const file = path.join(dir, 'bench.sqlitedb');
const host = await startHost({ config: { tileHosts: { osm: '', openTopoMap: origin } }, dialogs: [file] });
try {
  await openAndSelect(host, { dx: 120, dy: 80, zMin: 9, zMax });
  const { sec, saved: n } = await downloadUntilSaved(host);
  const steady = n / ((last - first) / 1000);
  const ceiling = 4000 / latency;
  const median = served.sort((a, b) => a - b)[served.length >> 1];
  console.log(`host: ${n} positions in ${sec.toFixed(1)} s = ${(n / sec).toFixed(1)} positions/s (ratio ${(n / sec / ceiling).toFixed(3)}), steady ${steady.toFixed(1)}/s (ratio ${(steady / ceiling).toFixed(3)}); latency ${latency} ms, ceiling ${ceiling.toFixed(0)}, server's median ${median.toFixed(2)} ms, load ${os.loadavg()[0].toFixed(1)}`);
} finally {
  await host.quit();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
