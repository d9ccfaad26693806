// Coverage of a 200,000-tile package drawn on the map's coverage canvas in headless Chromium
// (the layer probe page, 1600 × 1000): the cells made from the index (once per zoom), and a
// redraw with all 200,000 tiles in view (each a few pixels) and with the view at the package's
// own zoom (a few dozen tiles, the rest skipped). The index is a 448 × 448 block at zoom 14
// with every 7th tile missing, so the outline has holes to follow.
// Build the page first (./scripts/build.sh or node scripts/build-page.mjs), then:
//   node bench/package-coverage.mjs [runs]
import { launchBrowser, startPage } from '../tests/e2e/browser/harness.js';
import { startLayersProbe } from '../tests/e2e/browser/layers-probe.js';

const runs = Number(process.argv[2] || 15);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms  (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)}, ${xs.length} runs)`;

const browser = await launchBrowser();
try {
  const app = await startLayersProbe({ startPage: (_t, o) => startPage(browser, o) }, null, { viewport: { width: 1600, height: 1000 } });
  const r = await app.page.evaluate(async (n) => {
    const { coverageCells, drawCoverage } = window.__layers.coverageDraw;
    const Z = 14; const X0 = 9700; const Y0 = 5000; const SIDE = 448;
    const xy = [];
    for (let i = 0, k = 0; k < 200000; i++) {
      if (i % 7 === 3) continue;
      xy.push(X0 + (i % SIDE), Y0 + Math.floor(i / SIDE));
      k++;
    }
    const canvas = document.createElement('canvas');
    canvas.width = 1600; canvas.height = 1000;
    document.body.append(canvas);
    const ctx = canvas.getContext('2d');
    // The time until the pixels are there: getImageData of one pixel waits for the drawing.
    const timed = (fn) => {
      const t = performance.now();
      fn();
      ctx.getImageData(0, 0, 1, 1);
      return performance.now() - t;
    };
    const cellsMs = []; const wholeMs = []; const closeMs = [];
    let cells;
    for (let i = 0; i < n; i++) cellsMs.push(timed(() => { cells = coverageCells({ z: Z, xy }); }));
    // Map zoom 8: the block is 448 × 4 = 1792 px wide; the view holds all of it.
    const whole = { zoom: 7.8, left: X0 * 256 * 2 ** (7.8 - Z) - 50, top: Y0 * 256 * 2 ** (7.8 - Z) - 50, width: 1600, height: 1000 };
    const close = { zoom: Z, left: (X0 + 100) * 256, top: (Y0 + 100) * 256, width: 1600, height: 1000 };
    for (let i = 0; i < n; i++) {
      wholeMs.push(timed(() => { ctx.clearRect(0, 0, 1600, 1000); drawCoverage(ctx, cells, whole); }));
      closeMs.push(timed(() => { ctx.clearRect(0, 0, 1600, 1000); drawCoverage(ctx, cells, close); }));
    }
    return { tiles: cells.xs.length, cellsMs, wholeMs, closeMs };
  }, runs);
  console.log(`coverage of ${r.tiles} tiles`);
  console.log(`  cells from the index:              ${fmt(r.cellsMs)}`);
  console.log(`  draw, all of them in view:         ${fmt(r.wholeMs)}`);
  console.log(`  draw, view at the package's zoom:  ${fmt(r.closeMs)}`);
  await app.close();
} finally {
  await browser.close();
}
