// One process of the load generator (started by load.mjs, pinned to a core of its own): its
// share of the devices and navigators, each client address with its own devices and navigators.
// Messages: setup → registers its devices and has each report once → "ready"; go → runs the
// load until the stop time → "done" with its histograms, counts and its own lag.
import { Agent } from 'node:http';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { postJson, send } from './client.mjs';
import { Histogram } from './histogram.mjs';
import { runQueueSeconds } from './proc.mjs';

const DEVICE_PERIOD_MS = 5000;
const NAVIGATOR_PERIOD_MS = 4000;
const agent = new Agent({ keepAlive: true, maxSockets: 8 });

let groups;  // [{ address, url, devices: [{ id, index, token }], navigators: [index] }]
const list = new Histogram(), reports = new Histogram(), lag = new Histogram();
const failures = {};
const failureSamples = [];
let notModified = 0, listBytes = 0;

function failed(what, r) {
  const key = `${what} ${r.error ?? r.status}`;
  failures[key] = (failures[key] ?? 0) + 1;
  if (failureSamples.length < 5) failureSamples.push(`${key}: ${(r.text ?? '').slice(0, 200)}`);
}

const report = (g, d) => () => {
  const lat = 55 + Math.random() * 0.1, lon = 37 + Math.random() * 0.1;
  const path = `/?id=${d.id}&lat=${lat}&lon=${lon}&timestamp=${Math.floor(Date.now() / 1000)}&speed=12&altitude=150&batt=80&token=${d.token}`;
  return send({ url: g.url, path, agent, localAddress: g.address }).then((r) => {
    if (r.status !== 200) failed('report', r);
    else reports.add(r.ms);
  });
};

// A navigator polls as the page in WebKit does: gzip accepted, with the ETag of its last answer.
const navigator = (g) => {
  let etag;
  return () => {
    const headers = { Origin: 'kestrune://app', 'Accept-Encoding': 'gzip, deflate', ...(etag ? { 'If-None-Match': etag } : {}) };
    return send({ url: g.url, path: '/api/live2/devices', headers, agent, localAddress: g.address }).then((r) => {
      if (r.status === 304) notModified++;
      else if (r.status !== 200) return failed('list', r);
      listBytes += r.bytes;
      if (r.etag) etag = r.etag;
      list.add(r.ms);
    });
  };
};

async function inRounds(items, size, fn) {
  for (let i = 0; i < items.length; i += size) await Promise.all(items.slice(i, i + size).map(fn));
}

async function setup(message) {
  groups = message.groups;
  const all = groups.flatMap((g) => g.devices.map((d) => ({ g, d })));
  await inRounds(all, 100, async ({ g, d }) => {
    d.token = (await postJson({ url: g.url, path: '/api/live2/register', body: { deviceId: d.id }, agent, localAddress: g.address })).token;
  });
  // Every device reports once, so that every list carries all of them from the start.
  await inRounds(all, 100, ({ g, d }) => report(g, d)());
  reports.counts.fill(0);
  reports.n = 0;
  reports.max = 0;
}

// Runs `fn` every period from `firstAt` until `stopAt` (epoch ms), recording how late each start was.
async function every(periodMs, firstAt, stopAt, fn, pending) {
  for (let at = firstAt; at < stopAt; at += periodMs) {
    const wait = at - (performance.timeOrigin + performance.now());
    if (wait > 0) await sleep(wait);
    lag.add(Math.max(0, performance.timeOrigin + performance.now() - at));
    const p = fn();
    pending.add(p);
    p.finally(() => pending.delete(p));
  }
}

async function go({ startAt, seconds, devices, navigators }) {
  const stopAt = startAt + seconds * 1000;
  const pending = new Set();
  const loop = monitorEventLoopDelay({ resolution: 10 });
  loop.enable();
  const waited0 = runQueueSeconds(process.pid);
  await Promise.all(groups.flatMap((g) => [
    ...g.devices.map((d) => every(DEVICE_PERIOD_MS, startAt + (d.index * DEVICE_PERIOD_MS) / devices, stopAt, report(g, d), pending)),
    ...g.navigators.map((n) => every(NAVIGATOR_PERIOD_MS, startAt + (n * NAVIGATOR_PERIOD_MS) / navigators, stopAt, navigator(g), pending)),
  ]));
  await Promise.all(pending);
  loop.disable();
  return {
    list, reports, lag, failures, failureSamples, notModified, listBytes,
    loopDelayP99Ms: loop.percentile(99) / 1e6, loopDelayMaxMs: loop.max / 1e6,
    waitedShare: (runQueueSeconds(process.pid) - waited0) / seconds,
  };
}

process.on('message', (m) => {
  const work = m.type === 'setup' ? setup(m).then(() => ({ type: 'ready' })) : go(m).then((r) => ({ type: 'done', ...r }));
  work.then((answer) => process.send(JSON.parse(JSON.stringify(answer))), (e) => process.send({ type: 'error', error: String(e.stack ?? e) }));
});
