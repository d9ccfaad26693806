// What /proc says of a process and its children: CPU time, resident memory, the process tree.
import { readFileSync, readdirSync } from 'node:fs';

const TICKS_PER_SECOND = 100;

function readOr(path, fallback) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return fallback;  // the process is gone
  }
}

// The process and all its descendants (nginx's workers, PostgreSQL's backends).
export function processTree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) {
    const tasks = readOr(`/proc/${all[i]}/task/${all[i]}/children`, '').trim();
    if (tasks) all.push(...tasks.split(/\s+/).map(Number));
  }
  return all;
}

// CPU seconds (user + system) of the process and its children that still run.
export function cpuSeconds(pid) {
  let ticks = 0;
  for (const p of processTree(pid)) {
    const stat = readOr(`/proc/${p}/stat`, '');
    if (!stat) continue;
    const f = stat.slice(stat.lastIndexOf(') ') + 2).split(' ');
    ticks += Number(f[11]) + Number(f[12]);
  }
  return ticks / TICKS_PER_SECOND;
}

function statusMb(pid, field) {
  const m = new RegExp(`${field}:\\s+(\\d+)`).exec(readOr(`/proc/${pid}/status`, ''));
  return m ? Number(m[1]) / 1024 : NaN;
}

export const rssMb = (pid) => statusMb(pid, 'VmRSS');
export const peakRssMb = (pid) => statusMb(pid, 'VmHWM');

// Sums RSS over a tree: shared pages (PostgreSQL's shared buffers) count once per process.
export const treeRssMb = (pid) => processTree(pid).reduce((sum, p) => sum + (rssMb(p) || 0), 0);

// Seconds the threads of the process and its children were ready to run but waited for a core
// (schedstat): on a machine shared with other work, a slow figure with much of this is the
// machine's, not the program's.
export function runQueueSeconds(pid) {
  let ns = 0;
  for (const p of processTree(pid)) {
    for (const t of readdirOr(`/proc/${p}/task`)) ns += Number(readOr(`/proc/${p}/task/${t}/schedstat`, '0 0').split(' ')[1]) || 0;
  }
  return ns / 1e9;
}

function readdirOr(path) {
  try {
    return readdirSync(path);
  } catch {
    return [];
  }
}

// CPU share of each watched process between two readings, and its threads' time waiting for a
// core, each as a fraction of one core.
export function cpuMeter(pids) {
  const t0 = Date.now();
  const start = pids.map((pid) => [cpuSeconds(pid), runQueueSeconds(pid)]);
  return () => {
    const secs = (Date.now() - t0) / 1000;
    return pids.map((pid, i) => ({ cpu: (cpuSeconds(pid) - start[i][0]) / secs, waited: (runQueueSeconds(pid) - start[i][1]) / secs }));
  };
}
