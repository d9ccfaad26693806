// Start-up benchmark: process start to the first painted frame of the page with the map
// skeleton ready, for build/kestrune and for the floor (bench/floor.cpp). Run under a display:
//   xvfb-run -a node bench/startup.mjs [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] || 15);
const home = mkdtempSync(path.join(os.tmpdir(), 'kestrune-bench-'));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'),
  KESTRUNE_BENCH_EXIT_ON_READY: '1' };

function once(bin) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(bin, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('ready')) resolve(Number(process.hrtime.bigint() - t0) / 1e6);
    });
    child.on('exit', (code) => { if (!out.includes('ready')) reject(new Error(`${bin} exited ${code}`)); });
  });
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

const results = {};
for (const [name, bin] of [['floor', path.join(root, 'build/bench/startup_floor')], ['kestrune', path.join(root, 'build/kestrune')]]) {
  await once(bin); // warm the file cache
  const times = [];
  for (let i = 0; i < runs; i++) times.push(await once(bin));
  results[name] = median(times);
  console.log(`${name.padEnd(9)} median ${results[name].toFixed(1)} ms  (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}, ${runs} runs)`);
}
console.log(`ratio kestrune / floor: ${(results.kestrune / results.floor).toFixed(2)}`);
