// Open and save flows in the real host: the native dialog service (canned answers, their
// requests logged), the file service reading and writing real files, the working folder's
// subfolders as first folders, the remembered folders across a restart, "\" in a path, and
// the saved GPX checked by xmllint against the GPX 1.1 schema and by gpsbabel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startHost, tempHome, repoRoot, dragFilesOntoWindow, untilInPage } from './host-harness.js';
import { sharedFixture, requirePrograms, builtHelper } from '../../setup-check.js';

const schema = sharedFixture('schema', 'gpx11.xsd');
requirePrograms('xmllint', 'gpsbabel', 'sqlite3', 'xdotool');
builtHelper('drag_source');

const HOSTILE = 'Брод & "мост" <1>';
const SOURCE = '<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">'
  + '<wpt lat="55.123456" lon="37.654321"><name>Брод &amp; "мост" &lt;1&gt;</name><sym>Flag, Red</sym></wpt>'
  + '<wpt lat="-33.8688" lon="151.2093"><name>Tom\'s camp</name></wpt>'
  + '<rte><name>Круг</name><rtept lat="56" lon="38"><name>Старт</name></rtept><rtept lat="56.1" lon="38.1"><name>Финиш</name></rtept></rte>'
  + '<trk><name>Утро</name><trkseg><trkpt lat="55.1" lon="37.1"><ele>120.5</ele><time>2024-05-01T10:00:00Z</time></trkpt>'
  + '<trkpt lat="55.2" lon="37.2"/><trkpt lat="55.3" lon="37.3"/></trkseg></trk></gpx>';
const PLT = ['OziExplorer Track Point File Version 2.1', 'WGS 84', 'Altitude is in Feet', 'Reserved 3',
  '0,2,255,Река,0,0,2,8421376', '2', '54.100000,36.100000,1,0,0,0', '54.200000,36.200000,0,0,0,0'].join('\r\n');

// Quits a host once, however often it is asked (a second quit would wait for an exit that
// has already happened).
const quitOnce = (host) => {
  host.quitting = host.quitting || host.quit();
  return host.quitting;
};

// Pids of the host and its web processes that run with this HOME.
function hostProcesses(home) {
  const pids = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!/kestrune|WebKit/.test(cmd)) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) pids.push(pid);
    } catch { /* gone meanwhile, or not ours */ }
  }
  return pids;
}

// The web view's local storage as written to disk: key -> value.
function storedOnDisk(home, key) {
  const db = path.join(home, '.local', 'share', 'org.kestrune.Desktop', 'localstorage', 'kestrune_app_0.localstorage');
  if (!existsSync(db)) return null;
  const r = spawnSync('sqlite3', [db, `select hex(value) from ItemTable where key = '${key}'`], { encoding: 'utf8' });
  const hex = r.status === 0 ? r.stdout.trim() : '';
  return hex ? Buffer.from(hex, 'hex').toString('utf16le') : null;
}

// Ends the first run before a restart: once the remembered folders are on disk, whatever is
// left of the first run's processes (started by this test, found by their HOME) is ended by
// pid, since a second copy on the same data would be refused.
async function endRun(home, expected, ms = 10000) {
  const end = Date.now() + ms;
  const onDisk = () => Object.entries(expected).every(([k, v]) => storedOnDisk(home, k) === v);
  while (!onDisk() && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  assert.ok(onDisk(), 'the remembered folders reached the disk');
  assert.deepEqual(await endHostProcesses(home, end), [], 'the first run has ended');
}

async function endHostProcesses(home, end = Date.now() + 10000) {
  for (const pid of hostProcesses(home)) {
    try { process.kill(Number(pid), 'SIGTERM'); } catch { /* already gone */ }
  }
  while (hostProcesses(home).length && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  return hostProcesses(home);
}

// Nothing leaves the machine: no tile host for the start layer, no search or routing service.
const OFFLINE = { nominatim: '', osrm: '', tileHosts: { osm: '' } };

const click = (host, id) => host.exec('document.getElementById(arguments[0]).click()', id);

const until = untilInPage;

const toastIs = (host, text) => until(host, `return document.getElementById('toast').textContent === ${JSON.stringify(text)}`, `toast "${text}"`);
const started = (host) => until(host, 'return document.documentElement.dataset.startup === "done"', 'start-up');

// The dialog requests so far: [kind, defaultPath, filters].
const requests = (host) => {
  const file = host.dialogsFile + '.log';
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').trim().split('\n').filter(Boolean)
    .map((l) => JSON.parse(l)).map((e) => [e.kind, e.request.defaultPath ?? null, e.request.filters ?? null]);
};

// Waits until the host has answered n dialog requests in all; gives them.
async function untilRequests(host, n, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const list = requests(host);
    if (list.length >= n) return list;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`fewer than ${n} dialog requests within ${ms} ms: ${JSON.stringify(requests(host))}`);
}

// What gpsbabel reads from a GPX file: names and six-decimal coordinates (its unicsv output;
// the names used here hold no comma).
function gpsbabelView(file) {
  const r = spawnSync('gpsbabel', ['-i', 'gpx', '-f', file, '-o', 'unicsv,utf8', '-F', '-'], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const [head, ...rows] = r.stdout.trim().split('\n');
  const cols = head.split(',');
  return rows.map((row) => {
    const f = Object.fromEntries(row.split(',').map((v, i) => [cols[i], v.replace(/^"|"$/g, '').replace(/""/g, '"')]));
    return [f.Name ?? '', Number(f.Latitude).toFixed(6), Number(f.Longitude).toFixed(6)];
  });
}

function schemaCheck(file) {
  const r = spawnSync('xmllint', ['--noout', '--schema', schema, file], { encoding: 'utf8' });
  assert.equal(r.status, 0, `${file}: ${r.stderr}`);
}

test('native open and save: first folders, remembered folders after a restart, files written', async (t) => {
  const home = tempHome();
  const docs = path.join(home, 'Documents');
  const work = path.join(docs, 'Kestrune');
  const incoming = path.join(home, 'incoming');
  const out = path.join(home, 'out');
  mkdirSync(incoming, { recursive: true });
  mkdirSync(out, { recursive: true });
  writeFileSync(path.join(incoming, 'Поход.gpx'), SOURCE);
  // A file named "dir\трек.plt": the page splits the chosen path at its last "\".
  const backslashed = path.join(incoming, 'dir\\трек.plt');
  writeFileSync(backslashed, PLT);

  const host = await startHost({
    home,
    config: OFFLINE,
    dialogs: [
      null, // 📥 .plt of the tracks window: cancelled
      path.join(incoming, 'Поход.gpx'), // 📥 GPX файл
      path.join(out, 'точки.gpx'), // 💾 Точки (.gpx)
      { path: path.join(out, 'export.gpx') }, // 💾 Сохранить в .gpx
      backslashed, // 📥 Треки (.plt)
    ],
  });
  t.after(() => quitOnce(host));
  await started(host);
  assert.ok(existsSync(path.join(work, 'gpx')), 'the working folder is set up');

  await click(host, 'lbl-tracks');
  await click(host, 'track-load-plt');
  await untilRequests(host, 1);
  await click(host, 'btn-files');
  await click(host, 'files-load-gpx');
  await toastIs(host, '✓ GPX: 2 точек, 1 треков, 1 маршрутов — Поход.gpx');
  assert.deepEqual(requests(host), [
    ['open', path.join(work, 'tracks'), [{ name: 'Files', extensions: ['plt'] }]],
    ['open', path.join(work, 'gpx'), [{ name: 'Files', extensions: ['gpx'] }]],
  ]);
  assert.equal(await host.exec('return localStorage.getItem("qvl-last-open-dir")'), incoming);

  await t.test('saving writer A under the chosen path; xmllint and gpsbabel read it', async () => {
    await click(host, 'files-save-wpt-gpx');
    await toastIs(host, '✓ Сохранено: точки.gpx');
    const file = path.join(out, 'точки.gpx');
    assert.ok(readFileSync(file, 'utf8').startsWith('<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="QVL"'));
    assert.deepEqual(requests(host).at(-1), ['save', 'Поход.gpx', [{ name: 'GPX files', extensions: ['gpx'] }]]);
    assert.equal(await host.exec('return localStorage.getItem("qvl-last-save-dir")'), out);
    schemaCheck(file);
    assert.deepEqual(gpsbabelView(file), [[HOSTILE, '55.123456', '37.654321'], ["Tom's camp", '-33.868800', '151.209300']]);
  });

  await t.test('the selection dialog writes writer B into the remembered save folder', async () => {
    await click(host, 'files-save-gpx-all');
    await until(host, 'return document.getElementById("modal-save-gpx").classList.contains("open")', 'the selection dialog');
    await click(host, 'save-gpx-confirm');
    await toastIs(host, '✓ Сохранено: export.gpx');
    assert.deepEqual(requests(host).at(-1), ['save', path.join(out, 'qvl-export.gpx'), [{ name: 'GPX files', extensions: ['gpx'] }]]);
    const file = path.join(out, 'export.gpx');
    schemaCheck(file);
    const gpx = spawnSync('gpsbabel', ['-i', 'gpx', '-f', file, '-o', 'gpx', '-F', '-'], { encoding: 'utf8' });
    assert.equal(gpx.status, 0, gpx.stderr);
    const count = (tag) => (gpx.stdout.match(new RegExp(`<${tag}[ >]`, 'g')) || []).length;
    assert.deepEqual([count('wpt'), count('trk'), count('trkpt'), count('rte'), count('rtept')], [2, 1, 3, 1, 2]);
    assert.match(gpx.stdout, /<name>Круг<\/name>/);
    assert.match(gpx.stdout, /<trkpt lat="55\.1000000*" lon="37\.1000000*">\s*<ele>120\.500<\/ele>\s*<time>2024-05-01T10:00:00Z<\/time>/);
  });

  await t.test('a path with "\\" is split at its last "\\"', async () => {
    await click(host, 'files-load-plt');
    await toastIs(host, '✓ Загружено 1 треков из трек.plt');
    assert.deepEqual(requests(host).at(-1), ['open', incoming, [{ name: 'Files', extensions: ['plt'] }]]);
    assert.equal(await host.exec('return localStorage.getItem("qvl-last-open-dir")'), path.join(incoming, 'dir'));
  });
  await quitOnce(host);

  await t.test('after a restart both remembered folders win', async () => {
    await endRun(home, { 'qvl-last-open-dir': path.join(incoming, 'dir'), 'qvl-last-save-dir': out });
    const again = await startHost({ home, config: OFFLINE, dialogs: [null, path.join(incoming, 'Поход.gpx'), null] });
    t.after(() => quitOnce(again).then(() => endHostProcesses(home)));
    await started(again);
    const before = requests(again).length;
    await click(again, 'lbl-routes');
    await click(again, 'route-load-rte');
    await untilRequests(again, before + 1);
    await click(again, 'btn-files');
    await click(again, 'files-load-gpx');
    await toastIs(again, '✓ GPX: 2 точек, 1 треков, 1 маршрутов — Поход.gpx');
    await click(again, 'files-save-plt');
    const log = (await untilRequests(again, before + 3)).slice(before);
    // The name offered is "tracks.plt" for one track, or the first track's own file when the
    // first run's tracks were restored beside Поход.gpx's; the folder is the remembered one.
    const [kind, savePath, filters] = log[2];
    assert.deepEqual([...log.slice(0, 2), [kind, path.dirname(savePath), filters]], [
      ['open', path.join(incoming, 'dir'), [{ name: 'Files', extensions: ['rte'] }]],
      ['open', path.join(incoming, 'dir'), [{ name: 'Files', extensions: ['gpx'] }]],
      ['save', out, [{ name: 'Track files', extensions: ['plt'] }]],
    ]);
  });
});

test('files dragged from the desktop onto the map: a ".GPX" loads, a ".txt" is refused', async (t) => {
  const host = await startHost({ config: OFFLINE });
  t.after(() => quitOnce(host).then(() => endHostProcesses(host.home)));
  await started(host);
  // The first-start introduction lies over the map until its button is pressed.
  await until(host, 'return !!document.getElementById("onboarding-start")', 'the introduction');
  await click(host, 'onboarding-start');
  await click(host, 'btn-files');
  await until(host, 'return document.getElementById("modal-files").classList.contains("open")', 'the file window');
  await new Promise((r) => setTimeout(r, 800)); // the opening animation, painted
  await host.screenshot(path.join(repoRoot, 'build', 'screenshots', 'host-files-window.png'));
  await click(host, 'files-close');
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-drop-'));
  const files = [path.join(dir, 'Трек.GPX'), path.join(dir, 'notes.txt')];
  writeFileSync(files[0], '<gpx><trk><name>Утро</name><trkseg><trkpt lat="55.7" lon="37.5"/><trkpt lat="55.8" lon="37.6"/></trkseg></trk></gpx>');
  writeFileSync(files[1], 'просто текст');
  // Every toast text shown from now on.
  await host.exec(`window.__toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.__toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });`);
  await dragFilesOntoWindow(host, files);
  const toasts = await until(host, 'return window.__toasts.length >= 2 && window.__toasts', 'two toasts');
  assert.deepEqual([...toasts], ['✓ GPX: 0 точек, 1 треков, 0 маршрутов — Трек.GPX', 'Формат не поддерживается: .txt — notes.txt']);
  assert.deepEqual(await host.exec('return [...document.querySelectorAll("#track-list .trk-name-field")].map((e) => e.value)'), ['Утро']);
  assert.equal(await host.exec('return document.getElementById("map").classList.contains("file-drag-over")'), false, 'the outline has gone');
  assert.equal(await host.exec('return location.href'), 'kestrune://app/index.html', 'the drop did not navigate');
});

test('a file that cannot be read and a save that cannot be written say so; nothing is saved elsewhere', async (t) => {
  const home = tempHome();
  const incoming = path.join(home, 'incoming');
  mkdirSync(incoming, { recursive: true });
  writeFileSync(path.join(incoming, 'Поход.gpx'), SOURCE);
  // A folder that is a file: no write can succeed there, whoever runs the test.
  writeFileSync(path.join(home, 'not-a-folder'), '');
  const host = await startHost({
    home,
    config: OFFLINE,
    dialogs: [path.join(incoming, 'Поход.gpx'), path.join(incoming, 'пропал.gpx'), path.join(home, 'not-a-folder', 'точки.gpx')],
  });
  t.after(() => quitOnce(host).then(() => endHostProcesses(home)));
  await started(host);
  await host.exec(`window.__toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.__toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });`);
  const nextToast = async (n) => (await until(host, `return window.__toasts.length >= ${n} && window.__toasts`, `toast ${n}`))[n - 1];
  await click(host, 'btn-files');
  await click(host, 'files-load-gpx');
  assert.match(await nextToast(1), /^✓ GPX: 2 точек/);

  await click(host, 'files-load-gpx');
  assert.match(await nextToast(2), /^❌ Не удалось прочитать файл: пропал\.gpx \(.+\)$/);
  await click(host, 'files-save-wpt-gpx');
  assert.match(await nextToast(3), /^❌ Не удалось сохранить файл: точки\.gpx \(.+\)$/);
  assert.equal(await host.exec('return document.getElementById("toast").dataset.type'), 'error');
  await new Promise((r) => setTimeout(r, 1000)); // time for a wrongly started download
  assert.deepEqual((await host.exec('return window.__toasts')).filter((s) => s.startsWith('✓ Сохранено')), []);
  const saved = spawnSync('find', [home, '-name', '*.gpx', '-newer', path.join(incoming, 'Поход.gpx')], { encoding: 'utf8' }).stdout.trim();
  assert.equal(saved, '', 'no GPX file was written anywhere in the home folder');
});

test('a chosen WPT in Windows-1251, as gpsbabel writes it, opens with its exact Cyrillic names', async (t) => {
  const home = tempHome();
  const dir = path.join(home, 'incoming');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'points.csv'), 'name,lat,lon,desc\nБрод ёлки,55.1,37.1,Объезд слева\nКП2,55.2,37.2,Заправка\n');
  const wpt = path.join(dir, 'броды.wpt');
  const made = spawnSync('gpsbabel', ['-i', 'unicsv', '-f', path.join(dir, 'points.csv'), '-o', 'ozi,codec=windows-1251', '-F', wpt], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  assert.ok(readFileSync(wpt).includes(Buffer.from([0xc1, 0xf0, 0xee, 0xe4])), 'the file holds "Брод" in Windows-1251');
  const host = await startHost({ home, config: OFFLINE, dialogs: [wpt] });
  t.after(() => quitOnce(host).then(() => endHostProcesses(home)));
  await started(host);
  await click(host, 'lbl-wpts');
  await click(host, 'wpt-load-wpt');
  await toastIs(host, '✓ Загружено 2 точек из броды.wpt');
  const rows = await until(host, `const r = [...document.querySelectorAll('#wpt-tbody tr.wpt-row')];
    return r.length === 2 && r.map((tr) => tr.children[3].firstChild.textContent)`, 'the two rows');
  assert.deepEqual([...rows], ['Брод ёлки', 'КП2']);
});

test('Windows-1251 chosen in the settings: WPT, PLT and RTE saved in it, gpsbabel reads the names; the choice outlives a restart', async (t) => {
  const home = tempHome();
  const incoming = path.join(home, 'incoming');
  const out = path.join(home, 'out');
  mkdirSync(incoming, { recursive: true });
  mkdirSync(out, { recursive: true });
  // "ü" is not in the code page: it is written as "?".
  writeFileSync(path.join(incoming, 'ралли.gpx'), '<gpx><wpt lat="55.1" lon="37.1"><name>Брод ёлки</name></wpt><wpt lat="47.3" lon="8.5"><name>Zürich</name></wpt>'
    + '<rte><name>Этап №1</name><rtept lat="56" lon="38"><name>Старт</name></rtept><rtept lat="56.1" lon="38.1"><name>Финиш</name></rtept></rte>'
    + '<trk><name>Утро</name><trkseg><trkpt lat="55.1" lon="37.1"/><trkpt lat="55.2" lon="37.2"/></trkseg></trk></gpx>');
  const saved = { wpt: path.join(out, 'точки.wpt'), plt: path.join(out, 'треки.plt'), rte: path.join(out, 'маршруты.rte') };
  const host = await startHost({ home, config: OFFLINE, dialogs: [path.join(incoming, 'ралли.gpx'), saved.wpt, saved.plt, saved.rte] });
  t.after(() => quitOnce(host).then(() => endHostProcesses(home)));
  await started(host);
  await click(host, 'btn-settings');
  await host.exec(`const s = document.getElementById('setting-ozi-encoding');
    s.value = 'windows-1251'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await click(host, 'settings-save');
  await toastIs(host, 'Настройки сохранены');
  await click(host, 'btn-files');
  await click(host, 'files-load-gpx');
  await toastIs(host, '✓ GPX: 2 точек, 1 треков, 1 маршрутов — ралли.gpx');
  for (const [button, file] of [['files-save-wpt', saved.wpt], ['files-save-plt', saved.plt], ['files-save-rte', saved.rte]]) {
    await click(host, button);
    await toastIs(host, '✓ Сохранено: ' + path.basename(file));
  }
  assert.ok(readFileSync(saved.wpt).includes(Buffer.from([0xc1, 0xf0, 0xee, 0xe4])), 'the file holds "Брод" in Windows-1251');

  // gpsbabel in the code page: the names as the page holds them, "?" for what it lacks.
  const names = (file, tag) => {
    const r = spawnSync('gpsbabel', ['-i', 'ozi,codec=windows-1251', '-f', file, '-o', 'gpx', '-F', '-'], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return [...r.stdout.matchAll(new RegExp(`<${tag}[ >][\\s\\S]*?<name>([^<]*)</name>`, 'g'))].map((m) => m[1]);
  };
  assert.deepEqual(names(saved.wpt, 'wpt'), ['Брод ёлки', 'Z?rich']);
  assert.deepEqual(names(saved.plt, 'trk'), ['Утро']);
  assert.deepEqual(names(saved.rte, 'rte'), ['Этап №1']);
  assert.deepEqual(names(saved.rte, 'rtept'), ['Старт', 'Финиш']);

  await t.test('after a restart the setting still reads Windows-1251', async () => {
    await quitOnce(host);
    assert.deepEqual(await endHostProcesses(home), [], 'the first run has ended');
    const again = await startHost({ home, config: OFFLINE });
    t.after(() => quitOnce(again).then(() => endHostProcesses(home)));
    await started(again);
    assert.equal(await again.exec('return document.getElementById("setting-ozi-encoding").value'), 'windows-1251');
  });
});
