// The file service in the real host against hostile files and messages: chosen files that
// cannot be read, names that are not UTF-8 (Windows archives in CP1251), pipes and devices,
// a flood of calls, a deeply nested message, a large byte file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startHost, tempHome, hostPid } from './host-harness.js';

const OFFLINE = { nominatim: '', osrm: '', tileHosts: { osm: '' } };
const GPX = '<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">'
  + '<wpt lat="55.1" lon="37.1"><name>КП1</name></wpt><wpt lat="55.2" lon="37.2"><name>КП2</name></wpt></gpx>';

// Waits in the page until the expression is truthy; gives its value.
async function until(host, expression, what) {
  const r = await host.execAsync(`
    for (let i = 0; i < 300; i++) { const v = (${expression}); if (v) return v; await new Promise((r) => setTimeout(r, 50)); }
    throw new Error('timed out');`);
  assert.equal(r.ok, true, `${what}: ${r.error}`);
  return r.value;
}

// Every toast text shown from now on collects in window.__toasts.
const watchToasts = (host) => host.exec(`window.__toasts = [];
  const el = document.getElementById('toast');
  new MutationObserver(() => window.__toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });`);
const openGpxFromFilesWindow = (host) => host.exec(
  'document.getElementById("btn-files").click(); document.getElementById("files-load-gpx").click()');

// The page's text of a path whose bytes are not all UTF-8: each such byte as U+EF80 + (byte - 0x80).
function pathText(bytes) {
  const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  let out = '';
  for (let i = 0; i < bytes.length;) {
    const b = bytes[i];
    const len = b < 0x80 ? 1 : b >= 0xc2 && b < 0xe0 ? 2 : b >= 0xe0 && b < 0xf0 ? 3 : b >= 0xf0 && b < 0xf5 ? 4 : 0;
    let text = null;
    try { text = len && i + len <= bytes.length ? strict.decode(bytes.subarray(i, i + len)) : null; } catch { text = null; }
    if (text) { out += text; i += len; } else { out += String.fromCharCode(0xef00 + b); i += 1; }
  }
  return out;
}

test('a chosen file that cannot be read is named in an error toast', async (t) => {
  const home = tempHome();
  const dir = path.join(home, 'incoming');
  mkdirSync(path.join(dir, 'папка.gpx'), { recursive: true });
  execFileSync('mkfifo', [path.join(dir, 'канал.gpx')]);
  const cases = [['нет-такого.gpx', 'не найдены'], ['папка.gpx', 'это папка'], ['канал.gpx', 'не обычный файл']];
  const host = await startHost({ home, config: OFFLINE, dialogs: cases.map(([name]) => path.join(dir, name)) });
  t.after(() => host.quit());
  await watchToasts(host);
  for (const [name, says] of cases) {
    await host.exec('window.__toasts.length = 0');
    await openGpxFromFilesWindow(host);
    const [toast] = await until(host, 'window.__toasts.length && window.__toasts', `the toast for ${name}`);
    assert.ok(toast.startsWith(`❌ Не удалось прочитать файл: ${name} (Не удалось прочитать «`), toast);
    assert.ok(toast.includes(name) && toast.includes(says), toast);
  }
});

test('names that are not UTF-8 open, are remembered and take saved files', async (t) => {
  const home = tempHome();
  // "Трек" and "Поход" in CP1251, as unpacked from a Windows archive.
  const folder = Buffer.concat([Buffer.from(path.join(home, 'incoming') + '/'), Buffer.from([0xcf, 0xee, 0xf5, 0xee, 0xe4])]);
  const file = Buffer.concat([folder, Buffer.from('/'), Buffer.from([0xd2, 0xf0, 0xe5, 0xea]), Buffer.from('.gpx')]);
  mkdirSync(folder, { recursive: true });
  writeFileSync(file, GPX);
  const saved = Buffer.concat([folder, Buffer.from('/точки.gpx')]);
  const host = await startHost({
    home, config: OFFLINE,
    dialogs: [{ pathHex: file.toString('hex') }, { pathHex: saved.toString('hex') }, null],
  });
  t.after(() => host.quit());
  await watchToasts(host);
  await openGpxFromFilesWindow(host);
  const [opened] = await until(host, 'window.__toasts.length && window.__toasts', 'the open toast');
  assert.equal(opened, `✓ GPX: 2 точек, 0 треков, 0 маршрутов — ${pathText(Buffer.from([0xd2, 0xf0, 0xe5, 0xea]))}.gpx`);
  assert.equal(await host.exec('return localStorage.getItem("qvl-last-open-dir")'), pathText(folder));

  await host.exec('window.__toasts.length = 0; document.getElementById("files-save-wpt-gpx").click()');
  await until(host, 'window.__toasts.includes("✓ Сохранено: точки.gpx")', 'the save toast');
  assert.ok(readFileSync(saved, 'utf8').includes('<name>КП2</name>'), 'written under the exact bytes');
  // The remembered save folder goes back into the next dialog, and bytes reach it too.
  await host.exec('document.getElementById("files-save-wpt-gpx").click()');
  const log = () => readFileSync(host.dialogsFile + '.log', 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  const end = Date.now() + 10000;
  while (log().length < 3 && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  const proposed = log()[2].request.defaultPath;
  assert.ok(proposed.startsWith(`${pathText(folder)}/`) && proposed.endsWith('.gpx'), JSON.stringify(proposed));
  const r = await host.execAsync(`
    const fs = __KESTRUNE__.fs;
    await fs.writeFile(arguments[0] + '/tiles.sqlitedb', new Uint8Array([1, 2, 3]));
    return [await fs.exists(arguments[0] + '/tiles.sqlitedb'), await fs.exists(arguments[0] + '/none')];`, pathText(folder));
  assert.deepEqual(r, { ok: true, value: [true, false] });
  assert.deepEqual([...readFileSync(Buffer.concat([folder, Buffer.from('/tiles.sqlitedb')]))], [1, 2, 3]);
});

test('pipes and devices are refused at once; a flood of calls runs on a few threads', async (t) => {
  const home = tempHome();
  const fifo = path.join(home, 'pipe.gpx');
  execFileSync('mkfifo', [fifo]);
  const big = path.join(home, 'big.gpx');
  writeFileSync(big, 'x'.repeat(1 << 20));
  const host = await startHost({ home, config: OFFLINE });
  t.after(() => host.quit());
  const pid = hostPid(home);
  // Threads that can run file work: a thread of the host's own (its name) or of a GLib pool;
  // the engine's named threads (garbage collector helpers and the like) come and go on their own.
  const fileThreads = () => readdirSync(`/proc/${pid}/task`).filter((tid) => {
    try { return /^(kestrune|pool-)/.test(readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8')); } catch { return false; }
  }).length;

  const refused = await host.execAsync(`
    const read = (p) => __KESTRUNE__.fs.readTextFile(p).then(() => 'read', (e) => e.message);
    return Promise.all([...Array(200).fill(arguments[0]), '/dev/zero', '/dev/urandom'].map(read));`, fifo);
  assert.equal(refused.ok, true, refused.error);
  assert.equal(refused.value.length, 202);
  for (const text of refused.value) assert.match(text, /не обычный файл/);

  // The start-up's own calls (the sync settings, the packages a killed run left) start threads
  // of their own when they come; under load they come late, so they are let finish first, and
  // one flood fills the file workers before the one that is counted.
  const flood = () => host.execAsync(`
    return Promise.all(Array.from({ length: 400 }, () => __KESTRUNE__.fs.readTextFile(arguments[0]).then((s) => s.length)));`, big);
  const settled = await host.execAsync(`
    await new Promise((resolve) => { const done = () => document.documentElement.dataset.startup === 'done';
      if (done()) resolve(); else new MutationObserver((_, o) => { if (done()) { o.disconnect(); resolve(); } })
        .observe(document.documentElement, { attributes: true }); });
    if (__KESTRUNE__.tiles?.leftovers) await __KESTRUNE__.tiles.leftovers();
    return true;`);
  assert.equal(settled.ok, true, settled.error);
  assert.equal((await flood()).ok, true);
  const before = fileThreads();
  let most = before;
  const sampler = setInterval(() => { most = Math.max(most, fileThreads()); }, 5);
  const counted = await flood();
  clearInterval(sampler);
  assert.equal(counted.ok, true, counted.error);
  assert.ok(counted.value.every((n) => n === 1 << 20));
  assert.ok(most - before <= 4, `threads that run file work went from ${before} to ${most}`);
});

// 40,000 levels is about the deepest the engine's JSON.stringify sends; the host unit tests
// send 100,000 straight to the bridge.
test('a deeply nested message is refused and the host lives on', async (t) => {
  const host = await startHost({ config: OFFLINE });
  t.after(() => host.quit());
  const r = await host.execAsync(`
    const deep = '['.repeat(40000) + ']'.repeat(40000);
    try { await __KESTRUNE__.event.emit('deep', JSON.parse(deep)); return 'answered'; } catch (e) { return e.message; }`);
  assert.equal(r.ok, true, r.error);
  assert.match(r.value, /глубже 256/);
  assert.deepEqual(await host.execAsync('return await __KESTRUNE__.fs.exists("/")'), { ok: true, value: true });
});

test('a large byte file arrives whole', async (t) => {
  const host = await startHost({ config: OFFLINE });
  t.after(() => host.quit());
  const file = path.join(host.home, 'Documents', 'tiles.sqlitedb');
  const mb = 96;
  const r = await host.execAsync(`
    const bytes = new Uint8Array(arguments[1] * 1024 * 1024);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 12)) & 255;
    await __KESTRUNE__.fs.writeFile(arguments[0], bytes);
    return true;`, file, mb);
  assert.deepEqual(r, { ok: true, value: true });
  const expected = Buffer.alloc(mb * 1024 * 1024);
  for (let i = 0; i < expected.length; i++) expected[i] = (i * 7 + (i >> 12)) & 255;
  assert.ok(existsSync(file));
  assert.equal(createHash('sha256').update(readFileSync(file)).digest('hex'), createHash('sha256').update(expected).digest('hex'));
});
