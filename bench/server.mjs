// kestrune-server under load, over loopback. Prints:
//   live     devices reporting every 5 s (OsmAnd GET with each device's token, got once
//            from /api/live2/register) and navigators polling the device list every 4 s,
//            each navigator sending the ETag of its last answer as a page would: the list's
//            latency (p50/p95/p99/max), how many polls were 304, the reports' p99, the
//            server's CPU share and peak memory. The server is pinned to one core (taskset).
//   pushes   1,000 pushes of a 5 MB state (4 at a time): pushes per second, MB/s, peak memory.
// Build first (./scripts/build.sh), then:
//   node bench/server.mjs [live seconds, default 60] [pushes, default 1000]
//     [--devices N, default 500] [--navigators N, default 50] [--live-only]
//   e.g. the rally load: node bench/server.mjs 60 --devices 5000 --navigators 250 --live-only
// BENCH_SERVER_CORE picks the server's core (default 0), e.g. the one the bench is pinned to.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { request } from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';
import { serverExe, tempDir, writeJson } from '../tests/server/harness.js';

const options = { devices: 500, navigators: 50, liveOnly: false };
const positional = [];
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a === '--devices' || a === '--navigators') options[a.slice(2)] = Number(process.argv[++i]);
  else if (a === '--live-only') options.liveOnly = true;
  else positional.push(a);
}
const LIVE_SECONDS = Number(positional[0] || 60);
const PUSHES = Number(positional[1] || 1000);
const DEVICES = options.devices;
const NAVIGATORS = options.navigators;
if (!(DEVICES > 0 && NAVIGATORS > 0)) throw new Error('--devices and --navigators take a positive number');
const SERVER_CORE = process.env.BENCH_SERVER_CORE || '0';

function start(args = []) {
  const pin = ['-c', SERVER_CORE, serverExe, '--data', tempDir(), '--listen', '127.0.0.1:0', ...args];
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
      res.on('end', () => resolve({ status: res.statusCode, ms: Number(process.hrtime.bigint() - t0) / 1e6, bytes: n, etag: res.headers.etag }));
    });
    req.on('error', reject);
    if (body) req.end(body); else req.end();
  });
}

// A JSON POST; gives the parsed answer.
function postJson(port, path, body) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, method: 'POST', path, agent: false, headers: { 'Content-Type': 'application/json' } }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve(JSON.parse(text)));
    });
    req.on('error', reject);
    req.end(JSON.stringify(body));
  });
}

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
const fmt = (x) => x.toFixed(2);

async function live() {
  // Every device registers from this one address: the per-client limit is lifted.
  const config = writeJson(tempDir(), 'server.json', { live: { registerPerClientPerHour: 1000000, maxDevices: Math.max(10000, DEVICES) } });
  const { child, port } = await start(['--config', config]);
  const tokens = [];
  for (let i = 0; i < DEVICES; i += 200) {  // in rounds: thousands at once would overrun the listen queue
    const ids = Array.from({ length: Math.min(200, DEVICES - i) }, (_, k) => i + k);
    const got = await Promise.all(ids.map(async (n) => (await postJson(port, '/api/live2/register', { deviceId: `dev-${n}` })).token));
    tokens.push(...got);
  }
  const listMs = [], reportMs = [];
  let failures = 0, notModified = 0;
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
    const r = await call(port, 'GET', `/?id=dev-${i}&lat=${lat}&lon=${lon}&timestamp=${Math.floor(Date.now() / 1000)}&speed=12&altitude=150&batt=80&token=${tokens[i]}`);
    if (r.status !== 200) failures++;
    reportMs.push(r.ms);
  };
  const navigator = () => {
    let etag;
    return async () => {
      const headers = { Origin: 'kestrune://app', ...(etag ? { 'If-None-Match': etag } : {}) };
      const r = await call(port, 'GET', '/api/live2/devices', null, headers);
      if (r.status === 304) notModified++;
      else if (r.status !== 200) failures++;
      if (r.etag) etag = r.etag;
      listMs.push(r.ms);
    };
  };
  // Warm-up: every device reports once, so every list carries all of them.
  for (let i = 0; i < DEVICES; i += 200)
    await Promise.all(Array.from({ length: Math.min(200, DEVICES - i) }, (_, k) => device(i + k)()));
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
  console.log(`  device list (${listMs.length} requests, ${notModified} answered 304): p50 ${fmt(pct(listMs, 0.5))} ms, p95 ${fmt(pct(listMs, 0.95))} ms, p99 ${fmt(pct(listMs, 0.99))} ms, max ${fmt(listMs.at(-1))} ms`);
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
  const reg = await postJson(port, '/api/email/register', { email: 'bench@example.ru', deviceId: 'bench', deviceType: 'desktop' });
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
if (!options.liveOnly) await pushes();
