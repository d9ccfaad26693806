// kestrune-server under load, over loopback, on SQLite or PostgreSQL, one process or several,
// directly or behind nginx (bench/README.md says how to run it). Prints:
//   live     devices reporting every 5 s (OsmAnd GET with each device's token, got once from
//            /api/live2/register) and navigators polling the device list every 4 s with the
//            ETag of their last answer, as a page does: the list's latency (p50/p95/p99/max),
//            the share of 304, the reports' p99, failed requests (any other status, a socket
//            error or 5 s without an answer; the bench then exits 1), requests/s achieved,
//            each process's CPU share and memory, and the load generator's own lag.
//            With --minutes, each process's RSS and the database size every minute, and
//            whether they stay flat.
//   pushes   pushes of a 5 MB state, 4 at a time: pushes per second, MB/s, per-push latency.
import { fmt, summary } from './server/histogram.mjs';
import { runLoad } from './server/load.mjs';
import { parseOptions } from './server/options.mjs';
import { cpuMeter, peakRssMb, rssMb, treeRssMb } from './server/proc.mjs';
import { runPushes } from './server/pushes.mjs';
import { backends, startStack } from './server/stack.mjs';
import { flatness, startSampler } from './server/samples.mjs';

const options = parseOptions(process.argv.slice(2), backends);
let failed = 0;

const where = (stack) =>
  `${stack.database.name}, ${options.processes} process${options.processes > 1 ? 'es' : ''} on cores ${options.serverCores.slice(0, options.processes).join(' ')}` +
  (stack.nginx ? `, behind nginx on ${options.nginxCores}` : '');

// The watched processes: each server, nginx and the database with their children.
function watched(stack) {
  return [
    ...stack.servers.map((s, i) => ({ name: `server ${i + 1}`, pid: s.child.pid, rss: () => rssMb(s.child.pid) })),
    ...(stack.nginx ? [{ name: 'nginx', pid: stack.nginx.pid, rss: () => treeRssMb(stack.nginx.pid) }] : []),
    ...(stack.database.pid ? [{ name: stack.database.name, pid: stack.database.pid, rss: () => treeRssMb(stack.database.pid) }] : []),
  ];
}

async function live() {
  const settings = { keepAliveSeconds: 60, live: { registerPerClientPerHour: 1000000, maxDevices: Math.max(20000, options.devices) } };
  const stack = await startStack(options, settings);
  try {
    const processes = watched(stack);
    let meter, sampler;
    const result = await runLoad({
      urls: stack.urls, devices: options.devices, navigators: options.navigators, seconds: options.seconds, cores: options.loadCores,
      started: () => {
        meter = cpuMeter(processes.map((p) => p.pid));
        if (options.minutes > 0) sampler = startSampler(processes, stack.database);
      },
    });
    const cpu = meter();
    const samples = await sampler?.stop();
    const lists = result.list.n, reports = result.reports.n;
    const failures = Object.values(result.failures).reduce((a, b) => a + b, 0);
    failed += failures;
    console.log(`live: ${options.devices} devices / 5 s, ${options.navigators} navigators / 4 s, ${options.seconds} s; ${where(stack)}`);
    console.log(`  device list (${lists} answered, ${fmt((100 * result.notModified) / lists)} % 304, ${fmt(result.listBytes / Math.max(1, lists - result.notModified) / 1024)} KB a 200 as sent): ${summary(result.list)}`);
    console.log(`  reports (${reports} answered): ${summary(result.reports)}`);
    console.log(`  ${fmt((lists + reports) / options.seconds)} requests/s answered; failed requests ${failures}${failures ? ': ' + JSON.stringify(result.failures) : ''}`);
    for (const s of result.failureSamples) console.log(`    ${s}`);
    // CPU per answered request: what the load costs whatever the machine's other work.
    const perRequestMs = (share) => fmt((share * options.seconds * 1000) / Math.max(1, lists + reports));
    processes.forEach((p, i) => {
      const peak = p.name.startsWith('server') ? `, peak ${fmt(peakRssMb(p.pid))} MB` : '';
      console.log(`  ${p.name}: CPU ${fmt(cpu[i].cpu * 100)} % of one core, ${perRequestMs(cpu[i].cpu)} ms a request (its threads waited ${fmt(cpu[i].waited * 100)} % of one core for a core), RSS ${fmt(p.rss())} MB${peak}`);
    });
    const lag = result.generators.map((g) => `core ${g.core} p99 ${fmt(g.lag.percentile(0.99))} / max ${fmt(g.lag.max)} ms (loop delay p99 ${fmt(g.loopDelayP99Ms)} ms, waited for a core ${fmt(g.waitedShare * 100)} %)`);
    console.log(`  generator's own lag (timer to request sent): ${lag.join('; ')}`);
    if (samples) {
      for (const s of samples) console.log(`  minute ${s.minute}: ${s.rss.map((r, i) => `${processes[i].name} ${fmt(r)} MB`).join(', ')}, database ${fmt(s.databaseBytes / 1048576)} MB`);
      for (const line of flatness(samples, processes)) console.log(`  ${line}`);
    }
    if (stack.nginx) {
      const warnings = stack.nginx.errorLog().split('\n').filter((l) => /\[(warn|error|crit)\]/.test(l));
      if (warnings.length) console.log(`  nginx error log (${warnings.length} lines), first: ${warnings[0]}`);
    }
  } finally {
    await stack.stop();
  }
}

async function pushes() {
  // The per-account limit would refuse a tight loop; the bench measures the server, not the limit.
  const stack = await startStack(options, { keepAliveSeconds: 60, syncPerMinute: 1000000, openBinding: true });
  try {
    const server = stack.servers[0];
    const r = await runPushes({ url: stack.url, count: options.pushCount });
    const refused = Object.values(r.failures).reduce((a, b) => a + b, 0);
    failed += refused;
    console.log(`pushes: ${options.pushCount} × ${fmt(r.bytes / 1048576)} MB, ${r.pushers} at a time; ${where(stack)}`);
    console.log(`  ${fmt(options.pushCount / r.seconds)} pushes/s, ${fmt((options.pushCount * r.bytes) / 1048576 / r.seconds)} MB/s; per push p50 ${fmt(r.ms.percentile(0.5))} ms, p99 ${fmt(r.ms.percentile(0.99))} ms; failed ${refused}${refused ? ': ' + JSON.stringify(r.failures) : ''}`);
    console.log(`  server 1 peak RSS ${fmt(peakRssMb(server.child.pid))} MB, database ${fmt((await stack.database.bytes()) / 1048576)} MB`);
  } finally {
    await stack.stop();
  }
}

if (options.live) await live();
if (options.pushes) await pushes();
if (failed > 0) {
  console.log(`${failed} failed requests`);
  process.exitCode = 1;
}
