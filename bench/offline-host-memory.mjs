// A large package in the real host: about 200,000 positions of 20 KB tiles from a loopback
// server that answers at once, all into one package. Samples the memory of the host and of
// its web process (and, apart, its network process) from /proc while it runs: the sums of
// RSS, PSS and private memory (see proc-memory.mjs), idle before the click and at their
// peaks; the largest mappings of each process idle and at the peak of PSS; the time and the
// package's size. Needs about 4 GB free in the temp folder.
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/offline-host-memory.mjs [positions] [tile-kb]
import http from 'node:http';
import path from 'node:path';
import os from 'node:os';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { startHost, hostPid, childProcesses } from '../tests/e2e/host/host-harness.js';
import { openAndSelect, setZooms, downloadUntilSaved } from './offline-host-steps.mjs';
import { rollup, addUp, describeMappings, otherEngineProcesses, residentTogetherKb } from './proc-memory.mjs';

const wanted = Number(process.argv[2] || 200000);
const tile = randomBytes(Number(process.argv[3] || 20) * 1024);
const server = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': tile.length });
  res.end(tile);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;
const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-offline-memory-'));
const file = path.join(dir, 'large.sqlitedb');
const host = await startHost({ config: { tileHosts: { osm: '', openTopoMap: origin } }, dialogs: [file] });

try {
  await openAndSelect(host, { dx: 480, dy: 320, zMin: 9, zMax: 13 });
  // The zoom pair whose estimate comes nearest the wanted count.
  let best = null;
  for (let zMax = 9; zMax <= 18; zMax++) {
    for (let zMin = Math.max(6, zMax - 4); zMin <= Math.min(14, zMax); zMin++) {
      const n = await setZooms(host, zMin, zMax);
      if (!best || Math.abs(n - wanted) < Math.abs(best.n - wanted)) best = { zMin, zMax, n };
    }
  }
  await setZooms(host, best.zMin, best.zMax);
  const pid = hostPid(host.home);
  const kids = childProcesses(pid);
  const webPids = kids.filter((k) => k.comm.startsWith('WebKitWebProces')).map((k) => k.pid);
  const networkPids = kids.filter((k) => k.comm.startsWith('WebKitNetworkPr')).map((k) => k.pid);
  const mb = (kb) => (kb / 1024).toFixed(0);
  const mappings = () => [`  host (${pid}):`, describeMappings(pid),
    ...webPids.map((w) => `  web process (${w}):\n${describeMappings(w)}`)].join('\n');
  const peak = { host: {}, web: {}, network: {}, sum: {} };
  const keep = (to, m) => { for (const k of Object.keys(m)) to[k] = Math.max(to[k] || 0, m[k]); };
  const trace = [];
  const ours = [pid, ...kids.map((k) => k.pid)];
  let others = 0;
  let peakMappings = '';
  let mappingsAt = 0;
  const sample = () => {
    const h = rollup(pid);
    const web = addUp(webPids.map(rollup));
    const sum = addUp([h, web]);
    // The mappings at a new peak of PSS, at most every 5 s (reading smaps is not cheap).
    if (sum.pss > (peak.sum.pss || 0) && Date.now() - mappingsAt > 5000 && trace.length) {
      peakMappings = mappings();
      mappingsAt = Date.now();
    }
    keep(peak.host, h); keep(peak.web, web); keep(peak.network, addUp(networkPids.map(rollup))); keep(peak.sum, sum);
    others = Math.max(others, otherEngineProcesses(ours));
    trace.push(`${mb(sum.rss)}/${mb(sum.pss)}/${mb(sum.priv)}`);
    return sum;
  };
  // The pages the two hold together, each once (exact; root only): at most every 2 s.
  let together = { idle: null, peak: 0, after: null };
  let togetherAt = 0;
  const sampleTogether = () => {
    const kb = residentTogetherKb([pid, ...webPids]);
    togetherAt = Date.now();
    if (kb !== null) together.peak = Math.max(together.peak, kb);
    return kb;
  };
  const idle = sample();
  together.idle = sampleTogether();
  const idleMappings = mappings();
  const timer = setInterval(() => { sample(); if (Date.now() - togetherAt > 2000) sampleTogether(); }, 250);
  const { sec, saved } = await downloadUntilSaved(host, 500);
  clearInterval(timer);
  // What stays once the engine's collector and allocator have had time to give back.
  await new Promise((r) => setTimeout(r, 15000));
  const after = sample();
  together.after = sampleTogether();
  const every = Math.max(1, Math.floor(trace.length / 12));
  const row = (m) => `RSS ${mb(m.rss)}, PSS ${mb(m.pss)}, private ${mb(m.priv)} (anonymous ${mb(m.anon)}) MB`;
  console.log(`zooms ${best.zMin}–${best.zMax}: ${saved} of ${best.n} positions, ${tile.length} B each, in ${sec.toFixed(0)} s (${(saved / sec).toFixed(0)}/s), package ${(statSync(file).size / 2 ** 30).toFixed(2)} GiB; load ${os.loadavg()[0].toFixed(1)}`);
  console.log(`host + web process, idle: ${row(idle)}`);
  console.log(`host + web process, peak: ${row(peak.sum)}`);
  console.log(`host + web process, 15 s after the end: ${row(after)}`);
  if (together.idle !== null) console.log(`host + web process, resident pages counted once: idle ${mb(together.idle)}, peak ${mb(together.peak)}, 15 s after the end ${mb(together.after)} MB`);
  else console.log('resident pages counted once: not shown (frame numbers need root)');
  // Another program of the engine maps the same libraries: PSS and private then come out lower.
  if (others) console.log(`warning: ${others} other processes of the engine ran at once at some point; PSS and private are lower than alone`);
  console.log(`peaks apart: host ${row(peak.host)}; web ${row(peak.web)}; network process ${row(peak.network)}`);
  console.log(`host + web MB, RSS/PSS/private, over time: ${trace.filter((_, i) => i % every === 0).join(' ')}`);
  console.log(`largest mappings idle (by PSS, MB):\n${idleMappings}`);
  console.log(`largest mappings at the peak of PSS:\n${peakMappings}`);
} finally {
  await host.quit();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
