// How long the window's main loop stalls while the page writes a large byte file through
// fs.writeFile. The host, started with KESTRUNE_BENCH_STALLS, reports each new longest gap of
// its main loop; this prints the longest one seen during the write (and on a quiet window).
//   xvfb-run -a node bench/write-stall.mjs [megabytes]
import { existsSync, statSync } from 'node:fs';
import path from 'node:path';
import { startHost } from '../tests/e2e/host/host-harness.js';

const mb = Number(process.argv[2] || 800);
const host = await startHost({ env: { KESTRUNE_BENCH_STALLS: '1' } });
const longestStall = () => Math.max(0, ...[...host.log().matchAll(/main loop stalled (\d+) ms/g)].map((m) => Number(m[1])));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

try {
  await pause(3000);
  const quiet = longestStall();
  const target = path.join(host.home, 'Documents', 'bench-stall.bin');
  const t0 = performance.now();
  await host.exec(`
    const bytes = new Uint8Array(arguments[0] * 1024 * 1024);
    for (let i = 0; i < bytes.length; i += 4096) bytes[i] = i & 255;
    __KESTRUNE__.fs.writeFile(arguments[1], bytes).catch((e) => console.error(e));`, mb, target);
  while (!existsSync(target) || statSync(target).size !== mb * 1024 * 1024) await pause(20);
  const toDisk = performance.now() - t0;
  await pause(500);
  console.log(`quiet window: longest main-loop stall ${quiet} ms (0: none over 50 ms)`);
  console.log(`${mb} MB writeFile, ${toDisk.toFixed(0)} ms to disk: longest main-loop stall ${longestStall()} ms`);
} finally {
  await host.quit();
}
