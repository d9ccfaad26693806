// Files dropped from the desktop onto the real host (drag_source + xdotool): how long from the
// release until the page has loaded them or told its refusal, and the peak memory of the host
// process and of its web process. Cases: a GPX of the given size (mostly one XML comment and a
// short track, so that the figure is the carrying of the bytes, not the parsing), a 600 MB
// ".txt" and a 1.7 GB ".gpx" (sparse files; neither may be read).
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/file-drop.mjs [megabytes]
import { mkdtempSync, openSync, closeSync, truncateSync, writeFileSync, readFileSync, readdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost, dragFilesOntoWindow } from '../tests/e2e/host/host-harness.js';

const mb = Number(process.argv[2] || 200);
const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-drop-bench-'));
const MiB = 1024 * 1024;

function peakKiB(home, pattern) {
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!pattern.test(cmd) || !readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) continue;
      return Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
    } catch { /* gone, or not ours */ }
  }
  return NaN;
}

const filler = 'x'.repeat(1023) + '\n';
function bigGpx(file, megabytes) {
  const head = '<?xml version="1.0" encoding="UTF-8"?>\n<gpx><trk><name>Большой</name><trkseg>'
    + '<trkpt lat="55.1" lon="37.1"/><trkpt lat="55.2" lon="37.2"/></trkseg></trk><!--\n';
  const fd = openSync(file, 'w');
  writeFileSync(fd, head);
  const block = filler.repeat(1024);
  for (let i = 0; i < megabytes; i++) writeFileSync(fd, block);
  writeFileSync(fd, '--></gpx>');
  closeSync(fd);
}

const cases = [
  [`${mb} MB .gpx`, 'big.gpx', (f) => bigGpx(f, mb), 'return document.querySelectorAll("#track-list .trk-name-field").length > 0'],
  ['600 MB .txt', 'film.txt', (f) => { closeSync(openSync(f, 'w')); truncateSync(f, 600 * MiB); }, 'return /film\\.txt/.test(document.getElementById("toast").textContent)'],
  ['1.7 GB .gpx', 'huge.gpx', (f) => { closeSync(openSync(f, 'w')); truncateSync(f, 1700 * MiB); }, 'return /huge\\.gpx/.test(document.getElementById("toast").textContent)'],
];

for (const [label, name, make, done] of cases) {
  const file = path.join(dir, name);
  make(file);
  const host = await startHost({ config: { nominatim: '', osrm: '', tileHosts: { osm: '' } } });
  try {
    for (const ready of ['return document.documentElement.dataset.startup === "done"', 'return !!document.getElementById("onboarding-start")']) {
      while (!(await host.exec(ready))) await new Promise((r) => setTimeout(r, 50));
    }
    await host.exec('document.getElementById("onboarding-start").click()');
    const before = { host: peakKiB(host.home, /build\/kestrune/), web: peakKiB(host.home, /WebKitWebProcess/) };
    await dragFilesOntoWindow([file]);
    const t0 = Date.now();
    while (!(await host.exec(done))) {
      if (Date.now() - t0 > 120000) throw new Error(`${label}: not done within 120 s`);
      await new Promise((r) => setTimeout(r, 20));
    }
    const ms = Date.now() - t0;
    const after = { host: peakKiB(host.home, /build\/kestrune/), web: peakKiB(host.home, /WebKitWebProcess/) };
    const toast = await host.exec('return document.getElementById("toast").textContent');
    console.log(`${label.padEnd(13)} ${String(ms).padStart(6)} ms after release  peak memory: host ${(after.host / 1024).toFixed(0)} MB `
      + `(at start ${(before.host / 1024).toFixed(0)}), web process ${(after.web / 1024).toFixed(0)} MB (at start ${(before.web / 1024).toFixed(0)})  toast: ${toast}`);
  } finally {
    await host.quit();
  }
}
