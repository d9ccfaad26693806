// Monitoring with 500 devices, switched on: one answer of the device list (its JSON text)
// parsed, processed (markers moved and redrawn, vanished ones removed, the panel rebuilt) and
// drawn, until the frame that shows it has been rendered (an animation frame and a
// message posted from it), in headless Chromium.
//   node scripts/build-page.mjs && node bench/live-devices.mjs [devices] [runs]
// Prints the first answer (every marker new), the times until the page had also written
// the rows out of the list's view and drawn every label (work after that frame), and
// the median, p90 and max of later answers in which every device moved and most changed
// speed, with the median of their script part (parse and processing, canvas drawing
// included) apart from style, layout and paint.
import { launchBrowser, startPage } from '../tests/e2e/browser/harness.js';
import { startLiveProbe } from '../tests/e2e/browser/live-probe.js';
import { deviceList } from './live-device-list.mjs';

const DEVICES = Number(process.argv[2] || 500);
const RUNS = Number(process.argv[3] || 30);

const browser = await launchBrowser();
const wrapper = { startPage: (_t, options) => startPage(browser, options) };

try {
  const app = await startLiveProbe(wrapper, null, { clock: null });
  // Switched on as a navigator does, its first request held: the answers below come in
  // while monitoring waits for them.
  app.fake.mode = 'hold';
  await app.page.click('#btn-live');
  await app.page.waitForTimeout(500);
  const texts = Array.from({ length: RUNS + 1 }, (_, run) => JSON.stringify(deviceList(DEVICES, run)));
  const times = await app.page.evaluate(async (answers) => {
    const { processDevices, liveState } = window.__liveProbe;
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => resolve();
      ch.port2.postMessage(0);
    }));
    const scripts = [];
    const one = async (text) => {
      const t0 = performance.now();
      processDevices(JSON.parse(text).devices);
      scripts.push(performance.now() - t0);
      await frame();
      return performance.now() - t0;
    };
    // Every row written; every marker's name and speed lines drawn.
    const allRows = () => document.querySelectorAll('.live-row').length === liveState.markers.size;
    const allLabels = () => liveState.layer.drawn().every((m) => m.linesDrawn === (m.name ? 1 : 0) + (m.speed ? 1 : 0));
    await frame();
    const t0 = performance.now();
    const first = await one(answers[0]);
    const whole = {};
    while (!whole.rows || !whole.labels) {
      if (!whole.rows && allRows()) whole.rows = performance.now() - t0;
      if (!whole.labels && allLabels()) whole.labels = performance.now() - t0;
      await frame();
    }
    const later = [];
    for (const text of answers.slice(1)) {
      await frame();
      later.push(await one(text));
    }
    scripts.shift();
    return { first, whole, later, scripts, markers: liveState.markers.size, rows: document.querySelectorAll('.live-row').length };
  }, texts);
  const sorted = [...times.later].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  console.log(`${DEVICES} devices: ${times.markers} markers, ${times.rows} rows`);
  console.log(`first answer (all new)    ${times.first.toFixed(1)} ms`);
  console.log(`  every row ${times.whole.rows.toFixed(1)} ms, every label ${times.whole.labels.toFixed(1)} ms`);
  console.log(`later answers (${RUNS} runs)  median ${at(0.5).toFixed(1)} ms  p90 ${at(0.9).toFixed(1)} ms  max ${sorted[sorted.length - 1].toFixed(1)} ms`);
  const scripts = [...times.scripts].sort((a, b) => a - b);
  console.log(`  of which script         median ${scripts[Math.floor(scripts.length / 2)].toFixed(1)} ms`);
  await app.close();
} finally {
  await browser.close();
}
