// kestrune-server under load, over loopback. Prints:
//   live     500 devices reporting every 5 s (OsmAnd GET) and 50 navigators polling the device
//            list every 4 s: the list's latency (p50/p95/p99/max), the reports' p99, the
//            server's CPU share and peak memory. The server is pinned to one core (taskset).
//   pushes   1,000 pushes of a 5 MB state (4 at a time): pushes per second, MB/s, peak memory.
// Build first (./scripts/build.sh), then:
//   node bench/server.mjs [live seconds, default 60] [pushes, default 1000]
// KESTRUNE_BENCH_CORE picks the server's core (default 0).
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { request } from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';
import { serverExe, tempDir, writeJson } from '../tests/server/harness.js';

const LIVE_SECONDS = Number(process.argv[2] || 60);
const PUSHES = Number(process.argv[3] || 1000);
const DEVICES = 500;
const NAVIGATORS = 50;

function start(args = []) {
  const pin = ['-c', process.env.KESTRUNE_BENCH_CORE || '0', serverExe, '--data', tempDir(), '--listen', '127.0.0.1:0', ...args];
  const child = spawn('taskset', pin, { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on http:\/\/[^:]+:(\d+)/.exec(out);
      if (m) resolve({ child, port: Number(m[1]) });
    });
    child.once('exit', (c) => reject(new Error(`server exited ${c}`)));
  });
}

function cpuTicks(pid) {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(f[11]) + Number(f[12]);  // utime + stime
}
const peakRssMb = (pid) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

function call(port, method, path, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const req = request({ host: '127.0.0.1', port, method, path, agent: false, headers }, (res) => {
      let n = 0;
      res.on('data', (d) => { n += d.length; });
      res.on('end', () => resolve({ status: res.statusCode, ms: Number(process.hrtime.bigint() - t0) / 1e6, bytes: n }));
    });
    req.on('error', reject);
    if (body) req.end(body); else req.end();
  });
}

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
const fmt = (x) => x.toFixed(2);

async function live() {
  const { child, port } = await start();
  const listMs = [], reportMs = [];
  let failures = 0;
  const stopAt = Date.now() + LIVE_SECONDS * 1000;
  const loop = async (periodMs, offsetMs, fn) => {
    await sleep(offsetMs);
    while (Date.now() < stopAt) {
      const next = Date.now() + periodMs;
      fn().catch(() => { failures++; });
      await sleep(Math.max(0, next - Date.now()));
    }
  };
  const device = (i) => async () => {
    const lat = 55 + Math.random() * 0.1, lon = 37 + Math.random() * 0.1;
    const r = await call(port, 'GET', `/?id=dev-${i}&lat=${lat}&lon=${lon}&timestamp=${Math.floor(Date.now() / 1000)}&speed=12&altitude=150&batt=80`);
    if (r.status !== 200) failures++;
    reportMs.push(r.ms);
  };
  const navigator = () => async () => {
    const r = await call(port, 'GET', '/api/live2/devices', null, { Origin: 'kestrune://app' });
    if (r.status !== 200) failures++;
    listMs.push(r.ms);
  };
  // Warm-up: every device reports once, so every list carries all 500.
  await Promise.all(Array.from({ length: DEVICES }, (_, i) => device(i)()));
  reportMs.length = 0;
  const cpu0 = cpuTicks(child.pid), t0 = Date.now();
  await Promise.all([
    ...Array.from({ length: DEVICES }, (_, i) => loop(5000, (i * 5000) / DEVICES, device(i))),
    ...Array.from({ length: NAVIGATORS }, (_, i) => loop(4000, (i * 4000) / NAVIGATORS, navigator())),
  ]);
  await sleep(500);
  const cpu = (cpuTicks(child.pid) - cpu0) / 100 / ((Date.now() - t0) / 1000);
  const rss = peakRssMb(child.pid);
  child.kill('SIGTERM');
  listMs.sort((a, b) => a - b);
  reportMs.sort((a, b) => a - b);
  console.log(`live: ${DEVICES} devices / 5 s, ${NAVIGATORS} navigators / 4 s, ${LIVE_SECONDS} s, server on one core`);
  console.log(`  device list (${listMs.length} requests): p50 ${fmt(pct(listMs, 0.5))} ms, p95 ${fmt(pct(listMs, 0.95))} ms, p99 ${fmt(pct(listMs, 0.99))} ms, max ${fmt(listMs.at(-1))} ms`);
  console.log(`  reports (${reportMs.length}): p50 ${fmt(pct(reportMs, 0.5))} ms, p99 ${fmt(pct(reportMs, 0.99))} ms; failures ${failures}`);
  console.log(`  server CPU ${fmt(cpu * 100)} % of one core, peak RSS ${fmt(rss)} MB`);
}

function bigState() {
  const waypoints = Array.from({ length: 5000 }, (_, i) => ({
    id: i + 1, num: i + 1, name: `КП ${i + 1}`, lat: 55 + i * 1e-4, lng: 37 + i * 1e-4, setId: 1, radius: 50,
    desc: 'описание точки', sym: 'Flag, Blue', source: 'desktop', syncedAt: null,
  }));
  const points = Array.from({ length: 40000 }, (_, i) => [55 + i * 1e-5, 37 + Math.sin(i / 500) * 0.1]);
  const pointsData = points.map((_, i) => ({ time: new Date(Date.UTC(2026, 4, 1) + i * 1000).toISOString(), ele: 150, speed: 12.5 }));
  const state = {
    version: 1, counters: { waypoint: 5001, track: 2, route: 1, set: 2 }, waypointSets: [{ id: 1, name: 'Набор' }], activeSetId: 1,
    waypoints, tracks: [{ id: 1, name: 'Ралли', points, pointsData, color: '#f00' }], routes: [], gpxFiles: [], map: { layer: 'OSM' }, settings: {},
  };
  let text = JSON.stringify(state);
  // Top up to 5 MB with a kept GPX file.
  state.gpxFiles = [{ name: 'pad.gpx', text: 'x'.repeat(Math.max(0, 5 * 1024 * 1024 - text.length - 40)) }];
  text = JSON.stringify(state);
  return Buffer.from(text);
}

async function pushes() {
  // The per-address limit would refuse a tight loop; the bench measures the server, not the limit.
  const config = writeJson(tempDir(), 'server.json', { syncPerMinute: 1000000 });
  const { child, port } = await start(['--open-binding', '--config', config]);
  const reg = await new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, method: 'POST', path: '/api/email/register', headers: { 'Content-Type': 'application/json' } }, (res) => {
      let s = '';
      res.on('data', (d) => { s += d; });
      res.on('end', () => resolve(JSON.parse(s)));
    });
    req.on('error', reject);
    req.end(JSON.stringify({ email: 'bench@example.ru', deviceId: 'bench', deviceType: 'desktop' }));
  });
  const body = bigState();
  const headers = { 'Content-Type': 'application/json', 'Content-Length': body.length, 'X-Sync-Email': 'bench@example.ru', 'X-Sync-Key': reg.syncKey };
  let next = 0, failed = 0;
  const ms = [];
  const t0 = Date.now();
  const worker = async () => {
    while (next < PUSHES) {
      next++;
      const r = await call(port, 'POST', '/api/sync/push', body, headers);
      if (r.status !== 200) failed++;
      ms.push(r.ms);
    }
  };
  await Promise.all(Array.from({ length: 4 }, worker));
  const secs = (Date.now() - t0) / 1000;
  const rss = peakRssMb(child.pid);
  child.kill('SIGTERM');
  ms.sort((a, b) => a - b);
  console.log(`pushes: ${PUSHES} × ${fmt(body.length / 1048576)} MB, 4 at a time, server on one core`);
  console.log(`  ${fmt(PUSHES / secs)} pushes/s, ${fmt((PUSHES * body.length) / 1048576 / secs)} MB/s; per push p50 ${fmt(pct(ms, 0.5))} ms, p99 ${fmt(pct(ms, 0.99))} ms; refused ${failed}`);
  console.log(`  peak RSS ${fmt(rss)} MB`);
}

await live();
await pushes();
