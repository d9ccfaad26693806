// Track player at 50x with five tracks playing: how much of the page's main thread the
// steps take. Each step only moves one marker, so the page should stay mostly idle.
//   node scripts/build-page.mjs && node bench/player-ticks.mjs [seconds]
// Prints, for a quiet page and for the five players, the share of wall time the main
// thread spent in tasks, in script, in style and layout (Chromium's own counters), the
// number of steps taken, and the cost of one step measured directly. For scale, the same
// five timers moving one plain element show what the browser's frames cost by themselves.
import { launchBrowser, startPage } from '../tests/e2e/browser/harness.js';
import { startMenusProbe, addTrack, setView } from '../tests/e2e/browser/menus-probe.js';

const seconds = Number(process.argv[2] || 10);
const TRACKS = 5;
const POINTS = 20000; // enough that no player finishes within the run

const browser = await launchBrowser();
const wrapper = { startPage: (_t, options) => startPage(browser, options) };

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map((m) => [m.name, m.value]));
}

async function measure(page, cdp, label) {
  const before = await metrics(cdp);
  const steps0 = await page.evaluate(() => window.__menus.player.trackPlayers.reduce((n, p) => n + p.pointIdx, 0));
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const after = await metrics(cdp);
  const steps = await page.evaluate(() => window.__menus.player.trackPlayers.reduce((n, p) => n + p.pointIdx, 0)) - steps0;
  const wall = after.Timestamp - before.Timestamp;
  const share = (k) => (((after[k] - before[k]) / wall) * 100).toFixed(2).padStart(6) + ' %';
  console.log(`${label.padEnd(22)} tasks ${share('TaskDuration')}  script ${share('ScriptDuration')}  style ${share('RecalcStyleDuration')}  layout ${share('LayoutDuration')}  steps ${steps} (${(steps / wall).toFixed(0)}/s)`);
}

try {
  const app = await startMenusProbe(wrapper, null);
  const { page } = app;
  await setView(page, 55.75, 37.62, 13);
  const ids = [];
  for (let k = 0; k < TRACKS; k++) {
    const pts = Array.from({ length: POINTS }, (_, i) => [55.70 + (i % 1000) * 0.0001, 37.50 + k * 0.05 + Math.floor(i / 1000) * 0.001]);
    ids.push(await addTrack(page, pts));
  }
  await page.click('#lbl-tracks');
  await page.evaluate((list) => { for (const id of list) document.querySelector(`.track-play-cb[data-track-id="${id}"]`).click(); }, ids);
  await page.click('#lbl-tracks'); // keep the window open; the map stays visible beside it
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');

  await measure(page, cdp, 'quiet page');
  await page.locator('#track-speed').fill('50');
  await page.click('#track-player-start');
  await measure(page, cdp, `${TRACKS} players at 50x`);

  // For scale: five timers at 2 ms moving a plain element, players stopped.
  await page.evaluate(() => {
    window.__menus.player.pauseTrackPlayer();
    const d = document.createElement('div');
    d.style.cssText = 'position:fixed;left:0;top:300px;width:20px;height:20px;background:#f60;z-index:3000';
    document.body.append(d);
    let x = 0;
    window.__plain = Array.from({ length: 5 }, () => setInterval(() => { x = (x + 1) % 600; d.style.transform = `translate3d(${x}px,0,0)`; }, 2));
  });
  await measure(page, cdp, 'plain element, 5 timers');
  await page.evaluate(() => window.__plain.forEach(clearInterval));

  // One step measured on its own: a player paused and stepped by hand many times.
  const perStep = await page.evaluate(() => {
    const { player } = window.__menus;
    const p = player.trackPlayers[0];
    const n = 20000;
    p.pointIdx = 0;
    const t0 = performance.now();
    for (let i = 0; i < n; i++) {
      if (p.pointIdx >= 19990) p.pointIdx = 0;
      player.advancePlayer(p);
    }
    return ((performance.now() - t0) / n) * 1000;
  });
  console.log(`one step (script only)  ${perStep.toFixed(2)} µs`);
  console.log('Note: Chromium runs a repeating timer at most every 4 ms after its fifth repeat, so 50x (2 ms) gives about 250 steps per second per player.');
  await app.close();
} finally {
  await browser.close();
}
