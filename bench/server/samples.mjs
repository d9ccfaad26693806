// The long run's samples: each watched process's RSS and the database's size once a minute, and
// whether they stay flat (the last third of the run against the first).
import { fmt } from './histogram.mjs';

const MINUTE_MS = 60 * 1000;
// Growth allowed between the thirds: a little for allocator and cache noise, nothing that
// keeps climbing with the run.
const FLAT_SHARE = 0.05, FLAT_MB = 2;

export function startSampler(processes, database) {
  const samples = [];
  const take = async () => {
    samples.push({ minute: samples.length, rss: processes.map((p) => p.rss()), databaseBytes: await database.bytes() });
  };
  const first = take();
  const timer = setInterval(take, MINUTE_MS);
  return {
    async stop() {
      clearInterval(timer);
      await first;
      await take();
      return samples;
    },
  };
}

const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;

function verdict(name, values) {
  const third = Math.max(1, Math.floor(values.length / 3));
  const first = mean(values.slice(0, third)), last = mean(values.slice(-third));
  const flat = last <= first * (1 + FLAT_SHARE) + FLAT_MB;
  return `${name}: first third ${fmt(first)} MB, last third ${fmt(last)} MB: ${flat ? 'flat' : 'GROWS'}`;
}

export function flatness(samples, processes) {
  return [
    ...processes.map((p, i) => verdict(`${p.name} RSS`, samples.map((s) => s.rss[i]))),
    verdict('database size', samples.map((s) => s.databaseBytes / 1048576)),
  ];
}
