// A race driven with OziExplorer: its recorded track (.plt, Windows-1251, times and feet) and
// its route (.rte) opened through the file chooser feed the race report.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startFilesProbe, chooseFile } from './files-probe.js';
import { encode8 } from '../../page/formats-support.js';

const browser = useBrowser();

const START_DAYS = 45413 + 7 / 24; // 2024-05-01 07:00:00 UTC
const STEP_S = 30;
const POINTS = 21;

// A track as OziExplorer records it: 21 points 30 s apart driving north, climbing 1 m a point.
function recordedPlt() {
  const lines = ['OziExplorer Track Point File Version 2.1', 'WGS 84', 'Altitude is in Feet', 'Reserved 3',
    '0,2,255,Спецучасток 1                  ,1,0,2,8421376,0', String(POINTS)];
  for (let i = 0; i < POINTS; i++) {
    const secs = i * STEP_S;
    const clock = `07:${String(Math.floor(secs / 60)).padStart(2, '0')}:${String(secs % 60).padStart(2, '0')}`;
    lines.push([(55.7 + i * 0.001).toFixed(6).padStart(11), '  37.500000', i === 0 ? 1 : 0,
      ((150 + i) / 0.3048).toFixed(1).padStart(7), (START_DAYS + secs / 86400).toFixed(7), ' 01-май-24', ` ${clock}`].join(','));
  }
  return Buffer.from(encode8(lines.join('\r\n'), 'windows-1251'));
}

const ROUTE = ['OziExplorer Route File Version 1.0', 'WGS 84', 'Reserved 1', 'Reserved 2',
  'R,0,Этап 1,,255',
  'W,0,1,1,Старт, 55.700000, 37.500000,,0,1,3,0,65535,,0,0',
  'W,0,2,2,КП1, 55.710000, 37.500000,,0,1,3,0,65535,,0,0',
  'W,0,3,3,Финиш, 55.720000, 37.500000,,0,1,3,0,65535,,0,0'].join('\r\n');

test('an OziExplorer track with times feeds the race report', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await page.click('#lbl-tracks');
  await chooseFile(page, '#track-load-plt', 'спецучасток.plt', recordedPlt());
  await page.waitForFunction(() => window.__files.store.tracks.length === 1);
  const data = await page.evaluate(() => window.__files.store.tracks[0].pointsData);
  const metres = (d) => ({ ...d, ele: Math.round(d.ele) }); // feet with one decimal: within 2 cm
  assert.deepEqual([data.length, metres(data[0]), metres(data.at(-1))],
    [POINTS, { ele: 150, time: '2024-05-01T07:00:00Z' }, { ele: 170, time: '2024-05-01T07:10:00Z' }]);

  for (const close of await page.$$('.modal-overlay.open .modal-close')) await close.click();
  await page.click('#lbl-routes');
  await chooseFile(page, '#route-load-rte', 'этап.rte', ROUTE);
  await page.waitForFunction(() => window.__files.store.routes.length === 1);
  for (const close of await page.$$('.modal-overlay.open .modal-close')) await close.click();

  await page.click('#lbl-tracks');
  await page.click('#track-rr-btn');
  await page.waitForSelector('#modal-race-report.open');
  const options = await page.$$eval('#rr-select-track option', (els) => els.map((e) => e.textContent));
  assert.equal(options.length, 1);
  assert.match(options[0], /^Спецучасток 1 \(\d+\.\d км\)$/);
  await page.click('#rr-generate-btn');
  await page.waitForSelector('#race-report-panel:not([hidden])');

  assert.equal(await page.textContent('#rr-header-info'), 'Спецучасток 1 × Этап 1 · 3/3 КП');
  const cards = Object.fromEntries(await page.$$eval('#rr-overview .rr-card', (els) => els.map((e) => [
    e.querySelector('.rr-card-label').textContent, e.querySelector('.rr-card-val').textContent])));
  // From the file: ten minutes from the start to the finish, 20 m of climbing.
  assert.equal(cards['Время гонки'], '10:00');
  assert.equal(cards['Набор ↑'], '20 м');
  assert.equal(cards['Пропущено КП'], '—');
  assert.deepEqual(app.errors, []);
});
