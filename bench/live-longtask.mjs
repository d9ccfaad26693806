// Monitoring with many devices, as a navigator's page lives it: headless Chromium polls a
// loopback device list (the server's answer shape, every device moved at every answer)
// on the page's own clock, and the longest main-thread task is taken from a
// PerformanceObserver ('longtask', tasks of 50 ms and more) and from a 10 ms heartbeat
// timer (its largest gap), beside the answer's size and what the panel shows.
//   node scripts/build-page.mjs && node bench/live-longtask.mjs [devices,devices,...] [answers]
import { launchBrowser, startPage } from '../tests/e2e/browser/harness.js';
import { startLiveProbe } from '../tests/e2e/browser/live-probe.js';
import { LIVE_HOST } from '../tests/e2e/browser/live-fake.js';
import { deviceList } from './live-device-list.mjs';

const COUNTS = (process.argv[2] || '10000,50000').split(',').map(Number);
const ANSWERS = Number(process.argv[3] || 4);

async function measure(browser, count) {
  const wrapper = { startPage: (_t, options) => startPage(browser, options) };
  const app = await startLiveProbe(wrapper, null, { clock: null });
  const { page } = app;
  let answers = 0;
  let bytes = 0;
  app.tileServer.answer(`/${LIVE_HOST}/api/live2/devices`, () => {
    const body = JSON.stringify(deviceList(count, answers++));
    bytes = Buffer.byteLength(body);
    return { status: 200, headers: { 'content-type': 'application/json' }, body };
  });
  await page.evaluate(() => {
    const m = { longest: 0, long: 0, gap: 0 };
    window.__bench = m;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        m.longest = Math.max(m.longest, e.duration);
        m.long += 1;
      }
    }).observe({ type: 'longtask' });
    let last = performance.now();
    setInterval(() => {
      const t = performance.now();
      m.gap = Math.max(m.gap, t - last);
      last = t;
    }, 10);
  });
  const started = Date.now();
  await page.click('#btn-live');
  while (answers < ANSWERS) await new Promise((r) => setTimeout(r, 50));
  // The page may be stuck for long: no time-out on waiting for the last answer's handling.
  await page.waitForFunction(() => !window.__liveProbe.liveState.inFlight, null, { timeout: 0 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100))));
  const seconds = (Date.now() - started) / 1000;
  const m = await page.evaluate(() => ({
    ...window.__bench,
    markers: window.__liveProbe.liveState.markers.size,
    rows: document.querySelectorAll('.live-row').length,
    more: document.getElementById('live-more')?.hidden === false ? document.getElementById('live-more').textContent : '',
    status: document.getElementById('live-status-line')?.textContent ?? '',
  }));
  await app.close();
  return { count, bytes, seconds, ...m };
}

const browser = await launchBrowser();
try {
  for (const count of COUNTS) {
    const r = await measure(browser, count);
    console.log(`${r.count} devices (${(r.bytes / 1e6).toFixed(1)} MB an answer), ${ANSWERS} answers in ${r.seconds.toFixed(1)} s:`);
    console.log(`  longest task ${r.longest ? `${r.longest.toFixed(0)} ms` : 'under 50 ms'} (${r.long} of 50 ms or more),`
      + ` largest heartbeat gap ${r.gap.toFixed(0)} ms`);
    console.log(`  ${r.markers} markers, ${r.rows} rows${r.more ? `, "${r.more}"` : ''}${r.status ? `, "${r.status}"` : ''}`);
  }
} finally {
  await browser.close();
}
