// A large package in the real host: about 200,000 positions of 20 KB tiles from a loopback
// server that answers at once, all into one package. Samples the resident memory of the
// host and of its web process (and, apart, its network process) from /proc while it runs;
// prints the peaks, the time and the package's size. Needs about 4 GB free in the temp folder.
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/offline-host-memory.mjs [positions] [tile-kb]
import http from 'node:http';
import path from 'node:path';
import os from 'node:os';
import { mkdtempSync, rmSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { startHost, hostPid } from '../tests/e2e/host/host-harness.js';
import { openAndSelect, setZooms, downloadUntilSaved } from './offline-host-steps.mjs';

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

// Resident set, and its part in private anonymous memory (RSS also counts the shared
// libraries, WebKit's above all, in each process again).
const field = (text, name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(text)?.[1] || 0);
const memKb = (pid) => {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    return { rss: field(status, 'VmRSS'), anon: field(status, 'RssAnon') };
  } catch { return { rss: 0, anon: 0 }; }
};
const sumOf = (pids) => pids.map(memKb).reduce((a, m) => ({ rss: a.rss + m.rss, anon: a.anon + m.anon }), { rss: 0, anon: 0 });
// The host's descendants by command name (WebKitWebProcess, WebKitNetworkProcess).
function children(pid) {
  const out = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push({ pid: Number(d), comm: readFileSync(`/proc/${d}/comm`, 'utf8').trim() });
    } catch { /* gone */ }
  }
  return out;
}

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
  const peak = { host: 0, web: 0, network: 0, sum: 0, anon: 0 };
  const trace = [];
  const sample = () => {
    const kids = children(pid);
    const web = sumOf(kids.filter((k) => k.comm.startsWith('WebKitWebProces')).map((k) => k.pid));
    const network = sumOf(kids.filter((k) => k.comm.startsWith('WebKitNetworkPr')).map((k) => k.pid));
    const h = memKb(pid);
    peak.host = Math.max(peak.host, h.rss);
    peak.web = Math.max(peak.web, web.rss);
    peak.network = Math.max(peak.network, network.rss);
    peak.sum = Math.max(peak.sum, h.rss + web.rss);
    peak.anon = Math.max(peak.anon, h.anon + web.anon);
    trace.push(`${Math.round((h.rss + web.rss) / 1024)}/${Math.round((h.anon + web.anon) / 1024)}`);
  };
  sample();
  const before = trace[0];
  const timer = setInterval(sample, 250);
  const { sec, saved } = await downloadUntilSaved(host, 500);
  clearInterval(timer);
  sample();
  const mb = (kb) => (kb / 1024).toFixed(0);
  const every = Math.max(1, Math.floor(trace.length / 12));
  console.log(`zooms ${best.zMin}–${best.zMax}: ${saved} of ${best.n} positions, ${tile.length} B each, in ${sec.toFixed(0)} s (${(saved / sec).toFixed(0)}/s), package ${(statSync(file).size / 2 ** 30).toFixed(2)} GiB`);
  console.log(`peak RSS host ${mb(peak.host)} MB + web ${mb(peak.web)} MB: together ${mb(peak.sum)} MB, of it private ${mb(peak.anon)} MB (before: ${before} MB); network process ${mb(peak.network)} MB; load ${os.loadavg()[0].toFixed(1)}`);
  console.log(`host + web MB, RSS/private, over time: ${trace.filter((_, i) => i % every === 0).join(' ')}`);
} finally {
  await host.quit();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
