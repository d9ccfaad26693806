// Waypoint table benchmark: 5,000 waypoints in one set, headless Chromium. Prints the time of
// a full table rebuild and of one search keystroke (handler plus the layout it causes), as
// medians over the runs. The table makes elements only for the rows in and near view. Build the page first (node scripts/build-page.mjs):
//   node bench/waypoints-table.mjs [runs]
import { launchBrowser, startPage } from '../tests/e2e/browser/harness.js';
import { startWptProbe } from '../tests/e2e/browser/waypoints-probe.js';

const runs = Number(process.argv[2] || 15);
const COUNT = 5000;

const browser = await launchBrowser();
const app = await startWptProbe({ startPage: (_t, options) => startPage(browser, options) }, null);
const { page } = app;

try {
  const addMs = await page.evaluate((n) => {
    const { addWaypoint } = window.__wpt;
    const t0 = performance.now();
    for (let i = 0; i < n; i++) {
      addWaypoint({ lat: 55 + (i % 100) * 0.01, lng: 37 + Math.floor(i / 100) * 0.01 }, i % 7 === 0 ? 'КП' + i : '', { silent: true, desc: i % 11 === 0 ? 'брод' : '' });
    }
    return performance.now() - t0;
  }, COUNT);
  await page.click('#lbl-wpts');
  await page.waitForSelector('#modal-wpts.open');

  const figures = await page.evaluate(({ runs: r }) => {
    const { updateWptTable } = window.__wpt;
    const tbody = document.getElementById('wpt-tbody');
    const search = document.getElementById('wpt-search');
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const timed = (fn) => {
      const t0 = performance.now();
      fn();
      void tbody.offsetHeight; // the layout of the new rows
      return performance.now() - t0;
    };
    const keystroke = (text) => () => {
      search.value = text;
      search.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const rebuild = [];
    const keyAll = [];
    const keyNarrow = [];
    for (let i = 0; i < r; i++) {
      rebuild.push(timed(updateWptTable));
      keyAll.push(timed(keystroke(i % 2 ? 'w' : 'W'))); // every unnamed row stays
      keyNarrow.push(timed(keystroke('кп1'))); // a few rows stay
      timed(keystroke(''));
    }
    return { rebuild: median(rebuild), keyAll: median(keyAll), keyNarrow: median(keyNarrow), made: tbody.querySelectorAll('tr[data-idx]').length };
  }, { runs });

  console.log(`waypoints added: ${COUNT} in ${addMs.toFixed(1)} ms (window closed)`);
  console.log(`table rebuild, ${COUNT} rows (${figures.made} made): median ${figures.rebuild.toFixed(1)} ms (${runs} runs)`);
  console.log(`search keystroke, most rows stay: median ${figures.keyAll.toFixed(1)} ms`);
  console.log(`search keystroke, few rows stay:  median ${figures.keyNarrow.toFixed(1)} ms`);
} finally {
  await app.close();
  await browser.close();
}
