// Start-up benchmark: process start to the first painted frame of the page with the map
// skeleton ready, for build/kestrune and for the floor (bench/floor.cpp). Run under a display:
//   xvfb-run -a node bench/startup.mjs [runs]
// The two alternate run by run, so that a busy moment of the machine weighs on both. Each
// also reports, from the page's own clock, where the time went: navigation start to the
// document parsed (the page's scripts included) and to the painted frame; the rest of the
// total is the process and engine start before the navigation.
// Both programs choose the rendering mode by the same rule (host/core/render_mode.h). The bench
// runs each under two variants, also alternating: "rule" (the variable left to the rule: on a
// machine without a GPU render node, Skia's CPU raster) and "gl" (WEBKIT_SKIA_ENABLE_CPU_RENDERING=0,
// Skia on GL whatever the machine, as before the rule).
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { sealedConfig } from '../tests/e2e/host/host-harness.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] || 15);
const home = mkdtempSync(path.join(os.tmpdir(), 'kestrune-bench-'));
// Every outside endpoint (tile servers above all) points at a refusing loopback port, as in
// the tests: the map's first tiles must not depend on the network, nor reach it.
const configFile = path.join(home, 'config.json');
writeFileSync(configFile, JSON.stringify(sealedConfig()));
const baseEnv = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'),
  KESTRUNE_CONFIG: configFile, KESTRUNE_BENCH_EXIT_ON_READY: '1', KESTRUNE_BENCH_VERBOSE: '1' };
delete baseEnv.WEBKIT_SKIA_ENABLE_CPU_RENDERING;
const variants = [['rule', baseEnv], ['gl', { ...baseEnv, WEBKIT_SKIA_ENABLE_CPU_RENDERING: '0' }]];

// One start: { total, parsed, painted } in ms; the last two from the page's timing record
// that both programs write to stderr before "ready".
function once(bin, env) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(bin, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    let total = null;
    child.stdout.on('data', (d) => {
      out += d;
      if (total === null && out.includes('ready')) total = Number(process.hrtime.bigint() - t0) / 1e6;
    });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => {
      if (total === null) {
        reject(new Error(`${bin} exited ${code} before it was ready`));
        return;
      }
      const line = err.split('\n').find((l) => l.startsWith('{"now"'));
      const page = line ? JSON.parse(line) : {};
      const nav = (page.nav || [])[0] || [];
      resolve({ total, parsed: nav[2] ?? NaN, painted: page.now ?? NaN });
    });
  });
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = (x) => `${x.toFixed(1)} ms`.padStart(9);

const programs = [['floor', path.join(root, 'build/bench/startup_floor')], ['kestrune', path.join(root, 'build/kestrune')]];
const key = (variant, name) => `${name}/${variant}`;
const results = {};
for (const [variant, env] of variants) {
  for (const [name, bin] of programs) {
    results[key(variant, name)] = [];
    await once(bin, env); // warm the file and shader caches
  }
}
for (let i = 0; i < runs; i++) {
  for (const [variant, env] of variants) {
    for (const [name, bin] of programs) results[key(variant, name)].push(await once(bin, env));
  }
}

const medians = {};
for (const [variant] of variants) {
  for (const [name] of programs) {
    const k = key(variant, name);
    const rs = results[k];
    const totals = rs.map((r) => r.total);
    medians[k] = median(totals);
    console.log(`${k.padEnd(14)} median ${ms(medians[k])}  (min ${Math.min(...totals).toFixed(1)}, max ${Math.max(...totals).toFixed(1)}, ${runs} runs)`
      + `  page: parsed ${ms(median(rs.map((r) => r.parsed)))}, painted ${ms(median(rs.map((r) => r.painted)))}`
      + `  before the page ${ms(median(rs.map((r) => r.total - r.painted)))}`);
  }
}
for (const [variant] of variants) {
  const host = results[key(variant, 'kestrune')];
  const floor = results[key(variant, 'floor')];
  const pairRatios = host.map((r, i) => r.total / floor[i].total);
  console.log(`ratio kestrune / floor (${variant}): ${(medians[key(variant, 'kestrune')] / medians[key(variant, 'floor')]).toFixed(2)}`
    + ` (median of run-by-run ratios ${median(pairRatios).toFixed(2)})`);
}
