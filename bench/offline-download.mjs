// Tile download throughput in headless Chromium against the loopback tile server, every
// tile answered after a fixed latency (default 50 ms). Four workers, one request per
// position: the ceiling is 4 / latency positions per second (80 at 50 ms). Prints
// positions per second of a single-layer download and of one blended with an overlay
// (two requests per position, one after the other), from the click to the offered file.
// Build the page first (node scripts/build-page.mjs):
//   node bench/offline-download.mjs [latency-ms] [zoom-max]
import { launchBrowser, startPage } from '../tests/e2e/browser/harness.js';
import { startOfflineProbe, selectArea } from '../tests/e2e/browser/offline-probe.js';
import { estimateTiles } from '../page/offline/tile-grid.js';
import { TILE_PNG as TILE } from '../tests/e2e/browser/loopback-servers.js';

const latency = Number(process.argv[2] || 50);
const zMax = Number(process.argv[3] || 14);
const AREA = { south: 55.6, west: 37.4, north: 55.9, east: 37.8 };
const positions = estimateTiles(AREA, 9, zMax).total;

const browser = await launchBrowser();
try {
  for (const overlays of [[], ['OSM GPS треки']]) {
    const app = await startOfflineProbe({ startPage: (_t, o) => startPage(browser, o) }, null, {
      config: { tileHosts: { osmGpsTraces: 'https://{s}.gps-tile.openstreetmap.org' } },
    });
    const { page } = app;
    try {
      // The test guard sends every request through Playwright (a round trip to this
      // process each): off for the figure. The browser's resolver still knows loopback only.
      await app.context.unrouteAll({ behavior: 'ignoreErrors' });
      app.tileServer.answer((r) => r.tile && !r.host.endsWith('.tile.openstreetmap.org'), async () => {
        await new Promise((res) => setTimeout(res, latency));
        return { status: 200, headers: { 'content-type': 'image/png' }, body: TILE };
      });
      await selectArea(page, AREA);
      await page.selectOption('#dl-layer-select', 'OpenTopoMap');
      await page.selectOption('#dl-zoom-min', '9');
      await page.selectOption('#dl-zoom-max', String(zMax));
      if (overlays.length) await page.click('#dl-blend summary');
      for (const o of overlays) await page.check(`#dl-overlay-checks .dl-overlay-cb[value="${o}"]`);
      // The workers' phase: from the first position counted to the start of the saving.
      await page.evaluate(() => {
        const el = document.getElementById('dl-prog-status');
        window.__marks = {};
        new MutationObserver(() => {
          const text = el.textContent;
          if (/^\S+ \/ /.test(text) && !window.__marks.first) window.__marks.first = [performance.now(), parseInt(text.replace(/\s/g, ''), 10)];
          if (text === 'Сохранение файла...') window.__marks.saving = performance.now();
        }).observe(el, { childList: true, characterData: true, subtree: true });
      });
      const t0 = Date.now();
      await Promise.all([page.waitForEvent('download', { timeout: 600000 }), page.click('#dl-start')]);
      const sec = (Date.now() - t0) / 1000;
      const m = await page.evaluate(() => window.__marks);
      const workers = (positions - m.first[1]) / ((m.saving - m.first[0]) / 1000);
      const kind = overlays.length ? 'blended (base + 1 overlay)' : 'single layer';
      console.log(`${kind}: ${positions} positions, click to file ${sec.toFixed(1)} s = ${(positions / sec).toFixed(1)} positions/s; `
        + `workers alone ${workers.toFixed(1)} positions/s (latency ${latency} ms, ceiling ${(4000 / latency / (1 + overlays.length)).toFixed(0)})`);
    } finally {
      await app.close();
    }
  }
} finally {
  await browser.close();
}
