// Files dragged from the desktop onto the real host, with real drops (drag_source + xdotool):
// names that are not UTF-8, contents in 8-bit code pages, and files the host must not read
// (a FIFO, files far larger than a text file can be), and one that travels in several parts,
// all in one drop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, truncateSync, writeFileSync, closeSync, openSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost, dragFilesOntoWindow } from './host-harness.js';
import { encode8 } from '../../page/formats-support.js';
import { requirePrograms, builtHelper } from '../../setup-check.js';

requirePrograms('xdotool', 'mkfifo');
builtHelper('drag_source');

const OFFLINE = { nominatim: '', osrm: '', tileHosts: { osm: '' } };
const MiB = 1024 * 1024;

async function until(host, body, what, ms = 20000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await host.exec(body);
    if (last) return last;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${what} did not happen within ${ms} ms (last: ${JSON.stringify(last)})`);
}

const PLT = (name) => ['OziExplorer Track Point File Version 2.1', 'WGS 84', 'Altitude is in Feet', 'Reserved 3',
  `0,2,255,${name},0,0,2,8421376`, '2', '54.100000,36.100000,1,-777,0,0', '54.200000,36.200000,0,-777,0,0'].join('\r\n');
const WPT = ['OziExplorer Waypoint File Version 1.1', 'WGS 84', 'Reserved 2', 'Reserved 3',
  '1,Брод у моста,55.3,37.3,,0,1,3,255,65535,Объезд справа,0,0,10,-777,6,0,17'].join('\r\n');

test('one drop: non-UTF-8 names and code pages load; a FIFO and oversized files are refused unread, in one toast', async (t) => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-drop-'));
  const named = (bytes) => Buffer.concat([Buffer.from(dir + '/'), Buffer.from(bytes)]);
  // "Река.plt" with its name in CP1251 and "броды.wpt" with its name in CP866, as Windows
  // archives unpack them; the contents in Windows-1251.
  writeFileSync(named([...encode8('Река', 'windows-1251'), ...Buffer.from('.plt')]), encode8(PLT('Река Щука'), 'windows-1251'));
  writeFileSync(named([...encode8('броды', 'ibm866'), ...Buffer.from('.wpt')]), encode8(WPT, 'windows-1251'));
  writeFileSync(path.join(dir, 'vezelay.plt'), encode8(PLT('Vézelay / Cuncy-lès-Varzy'), 'windows-1252'));
  writeFileSync(path.join(dir, 'notes.txt'), 'просто текст');
  // Larger than one part that the host hands over: the track stands after 7 MB of comment.
  writeFileSync(path.join(dir, 'long.gpx'), '<?xml version="1.0"?>\n<gpx><!--' + 'x'.repeat(7 * MiB) + '-->'
    + '<trk><name>Длинный</name><trkseg><trkpt lat="55.7" lon="37.5"/><trkpt lat="55.8" lon="37.6"/></trkseg></trk></gpx>');
  assert.equal(spawnSync('mkfifo', [path.join(dir, 'pipe.gpx')]).status, 0);
  // Sparse files: their size is what counts, and neither may be read.
  for (const [name, size] of [['huge.gpx', 300 * MiB], ['film.txt', 1700 * MiB]]) {
    closeSync(openSync(path.join(dir, name), 'w'));
    truncateSync(path.join(dir, name), size);
  }

  const host = await startHost({ config: OFFLINE });
  t.after(() => host.quit());
  await until(host, 'return document.documentElement.dataset.startup === "done"', 'start-up');
  await until(host, 'return !!document.getElementById("onboarding-start")', 'the introduction');
  await host.exec('document.getElementById("onboarding-start").click()');
  await host.exec(`window.__toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.__toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });`);

  await dragFilesOntoWindow(host, [dir]);
  const summary = await until(host, 'return window.__toasts.find((x) => x.includes("Не загружены"))', 'the summary toast');
  assert.equal(summary, '❌ Не загружены: huge.gpx (слишком большой файл: 300 МБ, можно до 256 МБ); '
    + 'pipe.gpx (это не файл, а папка, устройство или канал); '
    + 'film.txt (формат не поддерживается: .txt); notes.txt (формат не поддерживается: .txt)');
  const data = await host.exec(`return {
      tracks: [...document.querySelectorAll('#track-list .trk-name-field')].map((e) => e.value).sort(),
      last: document.getElementById('toast').textContent,
    };`);
  assert.deepEqual(data.tracks, ['Vézelay / Cuncy-lès-Varzy', 'Длинный', 'Река Щука']);
  assert.equal(data.last, summary, 'the summary came last and stays');
  // The waypoint file's set is named after the file, its CP866 name read as Cyrillic.
  const wpts = await host.exec(`return document.getElementById('modal-wpts').textContent`);
  assert.match(wpts, /броды/);
  assert.match(wpts, /Брод у моста/);
  assert.equal(await host.exec('return location.href'), 'kestrune://app/index.html', 'the host is alive and the drop did not navigate');
});
