// Files named on the command line of the real host under Xvfb (as the file manager starts it
// for "Open with"): a first start opens them once its start-up is done, beside the session it
// restored; a later start, from another folder and with relative names, hands them to the
// running window through its private session bus. A missing file is told, the others load.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost, tempHome, sessionBus, startFromTerminal, waitFor } from './host-harness.js';
import { makeDownloadPackage } from '../browser/packages-fixture.js';

const OFFLINE = { nominatim: '', osrm: '', tileHosts: { osm: '' } };

const gpx = (track) => `<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1"><trk><name>${track}</name><trkseg>
<trkpt lat="55.70" lon="37.50"/><trkpt lat="55.74" lon="37.58"/><trkpt lat="55.78" lon="37.66"/></trkseg></trk></gpx>`;
const plt = (track) => ['OziExplorer Track Point File Version 2.1', 'WGS 84', 'Altitude is in Feet', 'Reserved 3',
  `0,2,255,${track},0,0,2,8421376`, '2', '54.100000,36.100000,1,-777,0,0', '54.200000,36.200000,0,-777,0,0'].join('\r\n');

function filesFolder(files) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-open-'));
  for (const [name, text] of Object.entries(files)) writeFileSync(path.join(dir, name), text);
  return dir;
}

const tracks = (host) => host.exec('return [...document.querySelectorAll("#track-list .trk-name-field")].map((e) => e.value).sort()');
const toastIs = (host, text) => waitFor(host, 'return document.getElementById("toast").textContent', (t) => t === text, 20000);
const startupDone = (host) => waitFor(host, 'return document.documentElement.dataset.startup', (s) => s === 'done', 20000);

test('a first start with files opens them after start-up, beside the session it restored', async () => {
  const home = tempHome();
  const dir = filesFolder({ 'Ока.gpx': gpx('Переправа через Оку'), 'Угра.plt': plt('Вдоль Угры') });

  const first = await startHost({ home, config: OFFLINE, args: [path.join(dir, 'Ока.gpx')] });
  try {
    await waitFor(first, 'return document.querySelectorAll("#track-list .trk-name-field").length', (n) => n === 1, 20000);
    assert.deepEqual(await tracks(first), ['Переправа через Оку']);
    const saved = await first.execAsync('await window.__KESTRUNE_BEFORE_CLOSE__()');
    assert.ok(saved.ok, saved.error);
  } finally {
    await first.quit();
  }

  const again = await startHost({ home, config: OFFLINE, args: [path.join(dir, 'Угра.plt'), path.join(dir, 'нет.gpx')] });
  try {
    await startupDone(again);
    await toastIs(again, '❌ Файл не найден — нет.gpx');
    assert.deepEqual(await tracks(again), ['Вдоль Угры', 'Переправа через Оку'], 'the restored session and the file given');
  } finally {
    await again.quit();
  }
});

test('a second start hands its files, relative to its own folder, to the running window', async (t) => {
  const bus = await sessionBus(t);
  const home = tempHome();
  const dir = filesFolder({ 'Ока.gpx': gpx('Переправа через Оку') });
  makeDownloadPackage(path.join(dir, 'Москва.sqlitedb'), { form: 'locus', lo: 10, hi: 11, lat: 55.75, lon: 37.6 });

  const first = await startHost({ home, config: OFFLINE, env: { DBUS_SESSION_BUS_ADDRESS: bus } });
  t.after(() => first.quit());
  await startupDone(first);
  await first.exec(`window.__toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.__toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });`);

  const second = startFromTerminal(home, bus, ['Ока.gpx', 'нет.plt', 'Москва.sqlitedb'], dir);
  assert.equal(second.status, 0, second.stderr);
  assert.match(second.stderr, /already running; its window is brought forward and opens the 3 file/);
  assert.deepEqual(second.shown, [], 'no dialog');

  await waitFor(first, 'return window.__toasts', (seen) => seen.includes('❌ Файл не найден — нет.plt'), 20000);
  await waitFor(first, 'return document.getElementById("current-layer-name").textContent', (name) => name === '📦 Москва', 20000);
  assert.deepEqual(await tracks(first), ['Переправа через Оку']);
  assert.equal(await first.exec('return location.href'), 'kestrune://app/index.html', 'the first copy runs on');
});
