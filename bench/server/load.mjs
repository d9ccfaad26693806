// The load generator: devices reporting every 5 s and navigators polling the list every 4 s,
// shared out over child processes pinned to cores of their own (one Node process does not
// keep up with thousands of requests a second and still time them fairly).
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { clientAddress } from './client.mjs';
import { Histogram } from './histogram.mjs';

const workerFile = join(dirname(fileURLToPath(import.meta.url)), 'load-worker.mjs');
// A camp, a team or a mobile operator's gateway: 50 devices behind one address (about 10
// requests/s with their navigators, under the site's 50 r/s per address).
const DEVICES_PER_ADDRESS = 50;

// Client addresses with their devices and navigators; the addresses take the URLs in turn.
function clientGroups(devices, navigators, urls) {
  const count = Math.ceil(devices / DEVICES_PER_ADDRESS);
  const groups = Array.from({ length: count }, (_, k) => ({ address: clientAddress(k), url: urls[k % urls.length], devices: [], navigators: [] }));
  for (let i = 0; i < devices; i++) groups[Math.floor(i / DEVICES_PER_ADDRESS)].devices.push({ id: `dev-${i}`, index: i });
  for (let j = 0; j < navigators; j++) groups[Math.floor((j * count) / navigators)].navigators.push(j);
  return groups;
}

function startWorker(core) {
  const child = spawn('taskset', ['-c', core, process.execPath, workerFile], { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
  const ask = (message, answerType) => new Promise((resolve, reject) => {
    const onMessage = (m) => {
      child.off('exit', onExit);
      child.off('message', onMessage);
      if (m.type === answerType) resolve(m);
      else reject(new Error(`load generator on core ${core}: ${m.error}`));
    };
    const onExit = (code) => reject(new Error(`load generator on core ${core} exited ${code}`));
    child.on('message', onMessage);
    child.once('exit', onExit);
    child.send(message);
  });
  return { ask, stop: () => child.kill() };
}

// Registers the devices, then runs the load; `started` is called as the load begins.
export async function runLoad({ urls, devices, navigators, seconds, cores, started = () => {} }) {
  const groups = clientGroups(devices, navigators, urls);
  const workers = cores.map(startWorker);
  try {
    await Promise.all(workers.map((w, i) => w.ask({ type: 'setup', groups: groups.filter((_, k) => k % workers.length === i) }, 'ready')));
    const startAt = Date.now() + 1000;
    const running = Promise.all(workers.map((w) => w.ask({ type: 'go', startAt, seconds, devices, navigators }, 'done')));
    setTimeout(started, 1000);
    const parts = await running;
    const total = {
      list: new Histogram(), reports: new Histogram(), failures: {}, failureSamples: [], notModified: 0, listBytes: 0,
      generators: parts.map((p, i) => ({ core: cores[i], lag: Histogram.from(p.lag), loopDelayP99Ms: p.loopDelayP99Ms, loopDelayMaxMs: p.loopDelayMaxMs, waitedShare: p.waitedShare })),
    };
    for (const p of parts) {
      total.list.merge(Histogram.from(p.list));
      total.reports.merge(Histogram.from(p.reports));
      for (const [k, n] of Object.entries(p.failures)) total.failures[k] = (total.failures[k] ?? 0) + n;
      total.failureSamples.push(...p.failureSamples);
      total.notModified += p.notModified;
      total.listBytes += p.listBytes;
    }
    return total;
  } finally {
    for (const w of workers) w.stop();
  }
}
