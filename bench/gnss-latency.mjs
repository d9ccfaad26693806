// From gpsd's send to the screen in the real host: gpsfake replays a GPX drive (gpsbabel's
// NMEA) through a real gpsd; a plain client of the same gpsd stamps each position report as
// it arrives (the moment gpsd sent it, to within the loopback's delay), the page marks each
// fix once the frame that shows it runs (performance mark "gnss-fix-shown"). Prints the
// median, 95th percentile and maximum of the difference, and of the host's own receipt.
// Build first (./scripts/build.sh), then:
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/gnss-latency.mjs
import net from 'node:net';
import path from 'node:path';
import { startHost, repoRoot, waitFor } from '../tests/e2e/host/host-harness.js';
import { nmeaFromGpx, startGpsfake, freePort } from '../tests/e2e/host/gnss/gpsfake.js';

const nmea = nmeaFromGpx(path.join(repoRoot, 'tests', 'e2e', 'host', 'gnss', 'drive.gpx'));
const port = await freePort();
const host = await startHost({ config: { tileHosts: { osm: '' } } });
const sent = new Map(); // TPV time -> Date.now() when the watching client had it
try {
  await waitFor(host, 'return document.documentElement.dataset.startup', (v) => v === 'done', 20000);
  await host.exec(`document.getElementById('onboarding')?.remove();
    document.getElementById('setting-gpsd-address').value = '127.0.0.1:${port}';`);
  const fake = await startGpsfake(nmea, { port, cycle: 0.05 });
  const watcher = net.connect(port, '127.0.0.1', () => watcher.write('?WATCH={"enable":true,"json":true};\n'));
  let buf = '';
  watcher.on('data', (d) => {
    const now = Date.now();
    buf += d;
    let at;
    while ((at = buf.indexOf('\n')) >= 0) {
      const line = buf.slice(0, at);
      buf = buf.slice(at + 1);
      try {
        const o = JSON.parse(line);
        if (o.class === 'TPV' && o.time && !sent.has(o.time)) sent.set(o.time, now);
      } catch { /* not a report */ }
    }
  });
  await host.exec('document.getElementById("btn-gnss").click()');
  await fake.ended;
  watcher.destroy();
  const shown = await host.exec(`return performance.getEntriesByName('gnss-fix-shown')
    .map((m) => ({ at: performance.timeOrigin + m.startTime, time: m.detail.time, hostTime: m.detail.hostTime }))`);
  const toScreen = [];
  const toHost = [];
  const seen = new Set();
  for (const m of shown) {
    if (!m.time || seen.has(m.time) || !sent.has(m.time)) continue;
    seen.add(m.time);
    toScreen.push(m.at - sent.get(m.time));
    if (m.hostTime) toHost.push(m.hostTime - sent.get(m.time));
  }
  const stats = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
    return `median ${q(0.5).toFixed(1)} ms, p95 ${q(0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms`;
  };
  console.log(`gpsd send -> fix on screen (${toScreen.length} fixes): ${stats(toScreen)}`);
  console.log(`gpsd send -> host has it: ${stats(toHost)}`);
} finally {
  await host.quit();
}
