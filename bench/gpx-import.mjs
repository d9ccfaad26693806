// GPX import benchmark: a generated GPX of 100,000 track points (about 10 MB) and the 2.8 MB
// multi-track fixture read through the tracks loader into the map (parse, records, line and
// point markers, up to the end of the rendering of the next frame) in headless Chromium, beside
// `gpsbabel -i gpx -f FILE -o gpx -F /dev/null` on the same files. Build the page first
// (./scripts/build.sh or node scripts/build-page.mjs), then:
//   node bench/gpx-import.mjs [runs]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, startPage } from '../tests/e2e/browser/harness.js';
import { startFilesProbe } from '../tests/e2e/browser/files-probe.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] || 5);
const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-bench-gpx-'));

function generatedGpx(points) {
  const parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="bench" xmlns="http://www.topografix.com/GPX/1/1"><trk><name>Большой трек</name><trkseg>\n'];
  const t0 = Date.parse('2024-05-01T06:00:00Z');
  for (let i = 0; i < points; i++) {
    const lat = (55 + Math.sin(i / 5000) * 0.5 + i * 1e-6).toFixed(6);
    const lon = (37 + Math.cos(i / 7000) * 0.8 + i * 2e-6).toFixed(6);
    const time = new Date(t0 + i * 1000).toISOString().replace('.000', '');
    parts.push(`<trkpt lat="${lat}" lon="${lon}"><ele>${(150 + Math.sin(i / 300) * 20).toFixed(1)}</ele><time>${time}</time></trkpt>\n`);
  }
  parts.push('</trkseg></trk></gpx>\n');
  return parts.join('');
}

const files = [
  ['generated 100,000 points', path.join(dir, 'generated-100k.gpx'), null],
  ['mtk_logger_m241_multiple_tracks.gpx', path.resolve(root, '..', 'shared', 'fixtures', 'interop', 'gpx', 'mtk_logger_m241_multiple_tracks.gpx'), null],
];
writeFileSync(files[0][1], generatedGpx(100000));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function gpsbabelMs(file) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync('gpsbabel', ['-i', 'gpx', '-f', file, '-o', 'gpx', '-F', '/dev/null']);
  if (r.status !== 0) throw new Error(`gpsbabel failed: ${r.stderr}`);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

const browser = await launchBrowser();
const opener = { startPage: (_t, options) => startPage(browser, options) };
try {
  for (const [label, file] of files) {
    const text = readFileSync(file, 'utf8');
    const ours = [];
    const babel = [];
    let count = 0;
    gpsbabelMs(file); // warm the file cache
    // The two alternate run by run, so that a busy moment of the machine weighs on both.
    for (let i = 0; i < runs; i++) {
      babel.push(gpsbabelMs(file));
      const app = await startFilesProbe(opener, null);
      try {
        await app.page.evaluate((t) => { window.__benchText = t; }, text);
        const r = await app.page.evaluate(async (name) => {
          const t0 = performance.now();
          const n = window.__files.loaders.loadGPXTracks(window.__benchText, name);
          // Until the frame that shows the tracks has been rendered: the canvas draws in the
          // next animation frame, and a message posted from there runs once that frame's
          // rendering work is done (a second animation frame would add up to one idle vsync).
          await new Promise((done) => requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => done();
            channel.port2.postMessage(null);
          }));
          return { ms: performance.now() - t0, n, points: window.__files.store.tracks.reduce((s, x) => s + x.points.length, 0) };
        }, path.basename(file));
        ours.push(r.ms);
        count = `${r.n} tracks, ${r.points} points`;
      } finally {
        await app.close();
      }
    }
    const [a, b] = [median(ours), median(babel)];
    console.log(`${label} (${(text.length / 1e6).toFixed(1)} MB, ${count})`);
    console.log(`  import into the map  median ${a.toFixed(0)} ms  (min ${Math.min(...ours).toFixed(0)}, max ${Math.max(...ours).toFixed(0)}, ${runs} runs)`);
    console.log(`  gpsbabel gpx -> gpx  median ${b.toFixed(0)} ms  (min ${Math.min(...babel).toFixed(0)}, max ${Math.max(...babel).toFixed(0)})`);
    console.log(`  ratio ours / gpsbabel: ${(a / b).toFixed(2)}`);
  }
} finally {
  await browser.close();
}
