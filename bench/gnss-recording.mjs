// Eight hours of GPS recording at 1 Hz (28,800 points) in headless Chromium. Prints:
//   per point          main-thread time of one more recorded point, drawing included: the
//                      task time (CDP Performance.getMetrics) over 100 frames with a point
//                      each, less the same 100 frames without one, at 1,000, 10,000 and
//                      28,800 points. Both kinds of frame move a small line on the map, as
//                      every fix moves the car, so both paint and the difference is the
//                      recording's own; the frame floor (idle) is printed beside it
//   journal write      the recording's own write to local storage (every 2 s), at 1,000 and
//                      28,800 points: it holds a fixed number of points
//   state save         saveState() (collect, compact JSON, local storage) with the recorded
//                      track beside the same with an ordinary track of as many points
// Build the page first (node scripts/build-page.mjs), then:
//   node bench/gnss-recording.mjs [runs]
import { launchBrowser } from '../tests/e2e/browser/harness.js';
import { startProbePage, NO_TILES } from '../tests/e2e/browser/probe-page.js';

const runs = Number(process.argv[2] || 5);
const TOTAL = 28800;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const browser = await launchBrowser();
const t = { after: () => {} };
const app = await startProbePage({ startPage: (tt, o) => import('../tests/e2e/browser/harness.js').then((h) => h.startPage(browser, o)) }, t, 'gnss', {}, { defaults: NO_TILES });
const { page, context } = app;
const cdp = await context.newCDPSession(page);
await cdp.send('Performance.enable');
const taskSeconds = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;

await page.evaluate(() => {
  const p = window.__gnssProbe;
  p.store.map.setView([55.75, 37.6], 13);
  p.startRecording();
  window.__fixAt = (i) => ({ mode: 3, lat: 55.75 + 1e-4 * Math.sin(i / 500), lon: 37.6 + i * 1e-5, alt: 150, speed: 10, course: 90, satsUsed: 8,
    time: new Date(Date.UTC(2027, 0, 2, 0, 0, 0) + i * 1000).toISOString() });
  window.__next = 0;
  window.__addUpTo = (n) => { while (window.__next < n) window.__gnssProbe.recordFix(window.__fixAt(window.__next++)); };
  // Stands for the car that every fix moves.
  window.__mover = L.polyline([[55.75, 37.6], [55.751, 37.6]], { renderer: L.svg(), interactive: false }).addTo(p.store.map);
  window.__frames = (count, withPoint) => new Promise((resolve) => {
    let k = 0;
    const step = () => {
      window.__mover.setLatLngs([[55.75, 37.6 + (k % 2) * 1e-3], [55.751, 37.6]]);
      if (withPoint) window.__gnssProbe.recordFix(window.__fixAt(window.__next++));
      if (++k >= count) requestAnimationFrame(() => resolve());
      else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
});

async function perPointAt(n) {
  await page.evaluate((m) => window.__addUpTo(m), n - 100);
  const samples = [];
  for (let r = 0; r < runs; r++) {
    const idle0 = await taskSeconds();
    await page.evaluate(() => window.__frames(100, false));
    const idle = (await taskSeconds()) - idle0;
    const busy0 = await taskSeconds();
    await page.evaluate(() => window.__frames(100, true));
    const busy = (await taskSeconds()) - busy0;
    samples.push([((busy - idle) * 1000) / 100, (idle * 1000) / 100]);
  }
  return [median(samples.map((x) => x[0])), median(samples.map((x) => x[1]))];
}

const journalWrite = () => page.evaluate((k) => {
  const text = localStorage.getItem('qvl-gnss-journal');
  const times = [];
  for (let i = 0; i < k; i++) {
    const s = performance.now();
    localStorage.setItem('qvl-gnss-journal', JSON.stringify(JSON.parse(text)));
    times.push(performance.now() - s);
  }
  return { ms: times.sort((a, b) => a - b)[times.length >> 1], chars: text.length };
}, 20);

const saveTimes = () => page.evaluate(async (k) => {
  const times = [];
  for (let i = 0; i < k; i++) {
    const s = performance.now();
    await window.__gnssProbe.saveState({ force: true });
    times.push(performance.now() - s);
  }
  return times.sort((a, b) => a - b)[times.length >> 1];
}, runs);

const rows = [];
for (const n of [1000, 10000, TOTAL]) {
  const [ms, floor] = await perPointAt(n);
  await page.evaluate(() => window.__gnssProbe.flushJournal());
  const j = await journalWrite();
  rows.push(`${String(n).padStart(6)} points: per point ${ms.toFixed(3)} ms main thread (frame floor ${floor.toFixed(2)} ms); journal write ${j.ms.toFixed(3)} ms (${j.chars} chars)`);
}
const points = await page.evaluate(() => window.__gnssProbe.recordingTrack().points.length);
const recordedSave = await saveTimes();
// The same state with an ordinary track of as many points instead of the recording.
await page.evaluate(() => {
  const p = window.__gnssProbe;
  const rec = p.recordingTrack();
  p.stopRecording();
  const copy = p.createTrackFromPoints(rec.points, 'Обычный трек');
  copy.pointsData = rec.pointsData.map((d) => ({ ...d }));
  p.store.tracks.splice(p.store.tracks.indexOf(rec), 1);
  rec.points = [];
});
const ordinarySave = await saveTimes();

console.log(`GPS recording, headless Chromium, medians of ${runs} runs`);
for (const r of rows) console.log(r);
console.log(`state save with the recorded track (${points} points): ${recordedSave.toFixed(1)} ms; with an ordinary track of as many: ${ordinarySave.toFixed(1)} ms`);
await app.close();
await browser.close();
