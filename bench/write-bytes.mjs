// Bytes from the page to a file through the real host: 100 MB written as the body of a POST
// to the app's scheme (what fs.writeFile uses) against base64 inside a message.
//   xvfb-run -a node bench/write-bytes.mjs [megabytes]
import { statSync } from 'node:fs';
import path from 'node:path';
import { startHost } from '../tests/e2e/host/host-harness.js';

const mb = Number(process.argv[2] || 100);
const host = await startHost();
try {
  for (const method of ['writeFile', 'writeFileBase64']) {
    const times = [];
    for (let i = 0; i < 3; i++) {
      const r = await host.execAsync(`
        const bytes = new Uint8Array(arguments[0] * 1024 * 1024);
        for (let i = 0; i < bytes.length; i += 4096) bytes[i] = i & 255;
        const file = (await __KESTRUNE__.path.documentDir()) + '/bench.bin';
        const t0 = performance.now();
        await __KESTRUNE__.fs[arguments[1]](file, bytes);
        return performance.now() - t0;`, mb, method);
      if (!r.ok) throw new Error(`${method}: ${r.error}`);
      times.push(r.value);
    }
    const size = statSync(path.join(host.home, 'Documents', 'bench.bin')).size;
    if (size !== mb * 1024 * 1024) throw new Error(`${method} wrote ${size} bytes`);
    const best = Math.min(...times);
    console.log(`${method.padEnd(16)} ${mb} MB  best ${best.toFixed(0)} ms  ${(mb / (best / 1000)).toFixed(0)} MB/s  (runs: ${times.map((t) => t.toFixed(0)).join(', ')} ms)`);
  }
} finally {
  await host.quit();
}
