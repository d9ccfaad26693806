// The race report in the real host: a GPX with a timed track and a route read through the
// canned open dialog, the report made from the tracks window, and its HTML export through
// the canned save dialog: written (and only then "✓ Отчёт сохранён"), cancelled (nothing
// said, nothing written), and a failed write (said so, nothing claimed).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { startHost, tempHome, untilInPage } from './host-harness.js';

const OFFLINE = { nominatim: '', osrm: '', tileHosts: { osm: '' } };
const TRACK_NAME = 'Гонка <1/2>';

// Four КП 1.1 km apart; the track drives them at 36 km/h with one 2-minute stop.
function raceGpx() {
  const cps = [0, 1, 2, 3].map((c) => [55.70 + c * 0.01, 37.5]);
  const names = ['Старт', 'К<П>2', 'КП3', 'Финиш'];
  const t0 = Date.UTC(2024, 4, 1, 7, 0, 0);
  const pts = [];
  let sec = 0;
  for (let c = 0; c < 3; c++) {
    for (let k = 0; k < 11; k++) {
      pts.push([cps[c][0] + 0.001 * k, 37.5, sec]);
      sec += 11;
    }
    if (c === 1) sec += 120;
  }
  pts.push([...cps[3], sec]);
  const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  return '<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">'
    + `<rte><name>Круг</name>${cps.map(([lat, lon], k) => `<rtept lat="${lat}" lon="${lon}"><name>${esc(names[k])}</name></rtept>`).join('')}</rte>`
    + `<trk><name>${esc(TRACK_NAME)}</name><trkseg>${pts.map(([lat, lon, s]) => `<trkpt lat="${lat.toFixed(6)}" lon="${lon}"><ele>150</ele><time>${new Date(t0 + s * 1000).toISOString().replace('.000', '')}</time></trkpt>`).join('')}</trkseg></trk></gpx>`;
}

// Each step here may take up to 15 s (the harness's default is 10 s).
const untilLong = (host, body, what) => untilInPage(host, body, what, 15000);

const click = (host, id) => host.exec('document.getElementById(arguments[0]).click()', id);


const dialogLog = (host) => {
  const file = host.dialogsFile + '.log';
  return existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
};

test('the report exported through the save dialog: written, cancelled, failed', async (t) => {
  const home = tempHome();
  const incoming = path.join(home, 'incoming');
  const out = path.join(home, 'out');
  mkdirSync(incoming);
  mkdirSync(out);
  writeFileSync(path.join(incoming, 'race.gpx'), raceGpx());
  const host = await startHost({
    home,
    config: OFFLINE,
    dialogs: [
      path.join(incoming, 'race.gpx'), // 📥 GPX
      path.join(out, 'отчёт.html'), // Экспорт: written
      null, // Экспорт: cancelled
      path.join(home, 'нет такой папки', 'r.html'), // Экспорт: the write fails
    ],
  });
  t.after(() => host.quit());
  await untilLong(host, 'return document.documentElement.dataset.startup === "done"', 'start-up');

  await click(host, 'btn-files');
  await click(host, 'files-load-gpx');
  await untilLong(host, 'return document.getElementById("toast").textContent.startsWith("✓ GPX")', 'the GPX import');
  await click(host, 'lbl-tracks');
  await click(host, 'track-rr-btn');
  await untilLong(host, 'return document.getElementById("modal-race-report").classList.contains("open")', 'the dialog');
  await click(host, 'rr-generate-btn');
  await untilLong(host, 'return !document.getElementById("race-report-panel").hidden', 'the panel');
  assert.equal(await host.exec('return document.getElementById("rr-header-info").textContent'), `${TRACK_NAME} × Круг · 4/4 КП`);

  // every toast from here on
  await host.exec(`window.__toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.__toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });`);
  const toasts = () => host.exec('return window.__toasts.splice(0)');
  const exportOnce = () => host.execAsync('return document.getElementById("rr-export-btn").click(), new Promise((r) => setTimeout(r, 0))');

  await exportOnce();
  await untilLong(host, 'return window.__toasts.length > 0', 'the saved toast');
  assert.deepEqual(await toasts(), ['✓ Отчёт сохранён']);
  const saved = dialogLog(host).filter((e) => e.kind === 'save');
  assert.equal(saved.at(-1).request.defaultPath, 'report_Гонка__1_2_.html');
  const html = readFileSync(path.join(out, 'отчёт.html'), 'utf8');
  assert.match(html, /^<!DOCTYPE html>/);
  assert.ok(html.includes('<title>Race Report: Гонка &lt;1/2&gt;</title>'));
  assert.ok(html.includes('<td>Старт→К&lt;П&gt;2</td>'));
  assert.ok(html.includes('class="rr-speed-profile"') && html.includes('class="rr-race-map"'));
  assert.ok(!/<script/i.test(html));

  // cancelled: nothing said, nothing written
  await exportOnce();
  const end = Date.now() + 10000;
  while (dialogLog(host).filter((e) => e.kind === 'save').length < 2 && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  // the page's answer to a cancelled dialog comes right after it; give it time to (not) speak
  await new Promise((r) => setTimeout(r, 1000));
  assert.deepEqual(await toasts(), []);
  assert.deepEqual(readdirSync(out), ['отчёт.html']);

  // the write fails: said so
  await exportOnce();
  await untilLong(host, 'return window.__toasts.length > 0', 'the failure toast');
  const [failed] = await toasts();
  assert.match(failed, /^❌ Отчёт не сохранён: /);
  assert.equal(existsSync(path.join(home, 'нет такой папки')), false);
  assert.equal(dialogLog(host).filter((e) => e.kind === 'save').length, 3);
});
