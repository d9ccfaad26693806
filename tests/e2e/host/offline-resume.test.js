// A download in the real host that is stopped, continued, killed and continued again: the
// package ends with every position of the area exactly once, each continuation asks the
// loopback server only for the positions the package lacked (its request log), and the file
// keeps the SQLiteDB layout for other readers (sqlite3). Also: an existing package taking a
// larger area, failed tiles retried at the end and fetched again on request, and the tiles of
// a package older than "Обновить старше N дней" fetched again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import { startHost, tempHome, hostPid, untilInPage, selectDownloadArea, sleep } from './host-harness.js';
import { estimateTiles, tilePositions } from '../../../page/offline/tile-grid.js';

const ANSWER_MS = 8; // each tile waits a little, so a third of the area takes a few seconds
const log = []; // "z/x/y" of every tile request, in order
let failing = null; // (z, x, y) => true for a tile answered 500
let edition = ''; // added to every tile's body: a tile fetched again is told from the old one
let server; let origin;

before(async () => {
  server = http.createServer((req, res) => {
    const m = /^\/(\d+)\/(\d+)\/(\d+)\.png$/.exec(req.url);
    res.on('error', () => {});
    if (!m) return res.writeHead(404).end();
    const k = `${m[1]}/${m[2]}/${m[3]}`;
    log.push(k);
    if (failing?.(Number(m[1]), Number(m[2]), Number(m[3]))) return res.writeHead(500).end();
    setTimeout(() => res.writeHead(200, { 'Content-Type': 'image/png' }).end(`tile ${req.url}${edition}`), ANSWER_MS);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => { server.closeAllConnections?.(); server.close(); });

const sqlite = (file, sql) => execFileSync('sqlite3', [file, sql], { encoding: 'utf8' }).trim();
const until = (host, body, what, ms = 60000) => untilInPage(host, body, what, ms);
const rows = (file) => sqlite(file, 'SELECT 17 - z, x, y FROM tiles').split('\n').filter(Boolean).map((r) => r.replaceAll('|', '/'));

async function untilCount(file, atLeast) {
  for (const end = Date.now() + 120000; Date.now() < end; await sleep(30)) {
    // Read-only, and only once the file is there: sqlite3 must not make a file of its own.
    const n = existsSync(file) ? Number(spawnSync('sqlite3', ['-readonly', file, 'SELECT count(*) FROM tiles'], { encoding: 'utf8' }).stdout.trim() || 0) : 0;
    if (n >= atLeast) return n;
  }
  throw new Error(`${file} never held ${atLeast} tiles`);
}

// The size sample, which comes by itself once the choice rests: its requests since `from`.
async function sampleAsked(host, from) {
  await until(host, 'return document.getElementById("dl-est-size").textContent.startsWith("≈")', 'the size sample');
  return new Set(log.slice(from));
}

// The requests since `from` are exactly the positions `wanted`, each once.
function assertAskedOnce(from, wanted, what) {
  const asked = log.slice(from);
  assert.equal(new Set(asked).size, asked.length, `${what}: a position asked twice`);
  assert.deepEqual(asked.sort(), [...wanted].sort(), what);
}

test('stopped at a third, killed at two thirds, continued: every position once, each missing one asked once', async (t) => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-resume-'));
  const home = tempHome();
  t.after(() => { rmSync(dir, { recursive: true, force: true }); rmSync(home, { recursive: true, force: true }); });
  const file = path.join(dir, 'неделя.sqlitedb');
  const part = `${file}.part`;
  const config = { tileHosts: { osm: '', openTopoMap: origin } };

  const first = await startHost({ home, config, dialogs: [file] });
  let firstGone = false;
  t.after(() => (firstGone ? null : first.quit()));
  await until(first, 'return document.documentElement.dataset.startup === "done"', 'start-up');
  await first.exec('document.getElementById("onboarding-start")?.click()');
  assert.equal(await selectDownloadArea(first, { half: [150, 100], zoomMin: 9, zoomMax: 16 }), true);
  const total = Number((await first.exec('return document.getElementById("dl-est-tiles").textContent')).replace(/\D/g, ''));
  assert.ok(total > 2000 && total < 10000, `a few thousand positions, not ${total}`);
  await first.exec('document.getElementById("dl-start").click()');
  await untilCount(part, Math.ceil(total / 3));
  await first.exec('document.getElementById("dl-stop").click()');
  await until(first, 'return document.getElementById("toast").textContent.startsWith("⏹ Остановлено. Сохранено")', 'the stop toast');
  await until(first, 'return !document.getElementById("dl-resume").hidden', '"⬇ Продолжить"');
  assert.equal(await first.exec('return document.getElementById("dl-resume").textContent'), '⬇ Продолжить');
  const job = JSON.parse(sqlite(file, 'SELECT job FROM kestrune_download'));
  const all = [...tilePositions(estimateTiles(job.bounds, job.zMin, job.zMax))].map((p) => `${p.z}/${p.x}/${p.y}`);
  assert.equal(all.length, total);
  const afterStop = new Set(rows(file));

  let mark = log.length;
  await first.exec('document.getElementById("dl-resume").click()');
  await untilCount(part, Math.ceil((2 * total) / 3));
  process.kill(hostPid(home), 'SIGKILL');
  await first.quit();
  firstGone = true;
  await sleep(ANSWER_MS * 4); // requests in flight at the kill reach the log
  const askedBeforeKill = log.slice(mark);
  assert.equal(new Set(askedBeforeKill).size, askedBeforeKill.length, 'continued after the stop: a position asked twice');
  assert.ok(askedBeforeKill.every((k) => !afterStop.has(k)), 'continued after the stop: a present position asked again');
  assert.equal(existsSync(file), false, 'the package grows as its part');
  assert.equal(sqlite(part, 'PRAGMA integrity_check'), 'ok');
  const afterKill = new Set(rows(part));

  const next = await startHost({ home, config, dialogs: [] });
  t.after(() => next.quit());
  await until(next, 'return document.getElementById("modal-dialog").classList.contains("open")', 'the question');
  await next.exec('document.getElementById("modal-dialog-ok").click()');
  await until(next, 'return !document.getElementById("dl-resume").hidden', '"⬇ Продолжить" at start-up');
  await until(next, 'return document.getElementById("toast").textContent.startsWith("✅ Сохранено")', 'the kept toast');
  await next.exec('document.getElementById("toast").textContent = ""');
  mark = log.length;
  await next.exec('document.getElementById("dl-resume").click()');
  await until(next, 'return document.getElementById("toast").textContent.startsWith("✅ Сохранено: неделя.sqlitedb (")', 'the saved toast');
  assert.equal(await next.exec('return document.getElementById("toast").textContent'),
    `✅ Сохранено: неделя.sqlitedb (${total} тайлов; уже были: ${afterKill.size})`);
  assertAskedOnce(mark, all.filter((k) => !afterKill.has(k)), 'continued after the kill');

  assert.equal(existsSync(part), false);
  assert.equal(sqlite(file, 'PRAGMA integrity_check'), 'ok');
  assert.deepEqual(rows(file).sort(), [...all].sort(), 'every position exactly once');
  assert.equal(sqlite(file, "SELECT sql FROM sqlite_master WHERE name IN ('tiles', 'info') ORDER BY name"), [
    'CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER)',
    'CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s))',
  ].join('\n'));
  assert.equal(sqlite(file, 'SELECT minzoom, maxzoom FROM info'), '1|8');
});

test('an existing package chosen as the destination takes the new area: only the positions it lacks are asked', async (t) => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-add-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'район.sqlitedb');
  const host = await startHost({ config: { tileHosts: { osm: '', openTopoMap: origin } }, dialogs: [file, file, file] });
  t.after(() => host.quit());
  await until(host, 'return document.documentElement.dataset.startup === "done"', 'start-up');
  await host.exec('document.getElementById("onboarding-start")?.click()');
  const download = async (half, format = 'locus') => {
    await host.exec('document.getElementById("toast").textContent = ""');
    const from = log.length;
    assert.equal(await selectDownloadArea(host, { half, zoomMin: 9, zoomMax: 12, format }), true);
    const sampled = await sampleAsked(host, from);
    const mark = log.length;
    await host.exec('document.getElementById("dl-start").click()');
    await until(host, 'return /^(✅|❌|Ошибка)/.test(document.getElementById("toast").textContent)', 'the toast');
    return { from, mark, sampled, toast: await host.exec('return document.getElementById("toast").textContent') };
  };
  await download([40, 30]);
  const small = new Set(rows(file));
  const { from, mark, sampled, toast } = await download([120, 90]);
  const job = JSON.parse(sqlite(file, 'SELECT job FROM kestrune_download'));
  const big = [...tilePositions(estimateTiles(job.bounds, job.zMin, job.zMax))].map((p) => `${p.z}/${p.x}/${p.y}`);
  const had = big.filter((k) => small.has(k)).length;
  assert.ok(had > 0 && had < big.length);
  const all = new Set([...small, ...big]);
  assert.equal(toast, `✅ Сохранено: район.sqlitedb (${all.size} тайлов; уже были: ${had})`);
  // The sample may ask tiles the package holds (it does not know the destination); the
  // download asks only those it lacks and the sample has not brought, and none twice.
  assertAskedOnce(mark, big.filter((k) => !small.has(k) && !sampled.has(k)), 'added to the package');
  assertAskedOnce(from, [...new Set([...big.filter((k) => !small.has(k)), ...sampled])], 'sample and download');
  assert.deepEqual(rows(file).sort(), [...all].sort());
  // Another format is refused and the package stays as it was.
  const refused = await download([120, 90], 'osmand');
  assert.match(refused.toast, /^Ошибка скачивания: .*формате «locus», а выбран «osmand»/);
  assert.equal(rows(file).length, all.size);
  assert.equal(existsSync(`${file}.part`), false);
});

test('failed tiles are retried once at the end, named in the toast, and "Повторить пропущенные" fetches only those', async (t) => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-retry-'));
  t.after(() => { rmSync(dir, { recursive: true, force: true }); failing = null; });
  const file = path.join(dir, 'пропуски.sqlitedb');
  const host = await startHost({ config: { tileHosts: { osm: '', openTopoMap: origin } }, dialogs: [file] });
  t.after(() => host.quit());
  await until(host, 'return document.documentElement.dataset.startup === "done"', 'start-up');
  await host.exec('document.getElementById("onboarding-start")?.click()');
  const from = log.length;
  assert.equal(await selectDownloadArea(host, { half: [60, 40], zoomMin: 9, zoomMax: 11 }), true);
  const sampled = await sampleAsked(host, from);
  failing = (z, x, y) => (x + y) % 5 === 2 && !sampled.has(`${z}/${x}/${y}`);
  let mark = log.length;
  await host.exec('document.getElementById("dl-start").click()');
  await until(host, 'return /^✅ Сохранено/.test(document.getElementById("toast").textContent)', 'the saved toast');
  const job = JSON.parse(sqlite(file, 'SELECT job FROM kestrune_download'));
  const positions = [...tilePositions(estimateTiles(job.bounds, job.zMin, job.zMax))];
  const all = positions.map((p) => `${p.z}/${p.x}/${p.y}`);
  const broken = positions.filter((p) => failing(p.z, p.x, p.y)).map((p) => `${p.z}/${p.x}/${p.y}`);
  assert.ok(broken.length > 0 && broken.length < all.length);
  assert.equal(await host.exec('return document.getElementById("toast").textContent'),
    `✅ Сохранено: пропуски.sqlitedb (${all.length - broken.length} тайлов; не скачано: ${broken.length})`);
  // Each position once (but those the sample brought), then each failed one once more.
  const asked = log.slice(mark);
  const fetched = all.filter((k) => !sampled.has(k));
  assert.deepEqual(asked.slice(0, fetched.length).sort(), [...fetched].sort());
  assert.deepEqual(asked.slice(fetched.length).sort(), [...broken].sort());
  assert.equal(await host.exec('return document.getElementById("dl-resume").hidden ? "" : document.getElementById("dl-resume").textContent'), 'Повторить пропущенные');

  failing = null;
  await host.exec('document.getElementById("toast").textContent = ""');
  mark = log.length;
  await host.exec('document.getElementById("dl-resume").click()');
  await until(host, 'return /^✅ Сохранено/.test(document.getElementById("toast").textContent)', 'the second toast');
  assert.equal(await host.exec('return document.getElementById("toast").textContent'),
    `✅ Сохранено: пропуски.sqlitedb (${all.length} тайлов; уже были: ${all.length - broken.length})`);
  assertAskedOnce(mark, broken, 'the missing ones only');
  assert.deepEqual(rows(file).sort(), [...all].sort());
  assert.equal(await host.exec('return document.getElementById("dl-resume").hidden'), true);
});

test('"Обновить старше N дней": old tiles fetched again, a failed refetch keeps the old one, fresh ones not asked', async (t) => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-refresh-'));
  t.after(() => { rmSync(dir, { recursive: true, force: true }); failing = null; edition = ''; });
  const file = path.join(dir, 'старые.sqlitedb');
  const host = await startHost({ config: { tileHosts: { osm: '', openTopoMap: origin } }, dialogs: [file, file] });
  t.after(() => host.quit());
  await until(host, 'return document.documentElement.dataset.startup === "done"', 'start-up');
  await host.exec('document.getElementById("onboarding-start")?.click()');
  const toast = () => host.exec('return document.getElementById("toast").textContent');
  assert.equal(await selectDownloadArea(host, { half: [60, 40], zoomMin: 9, zoomMax: 11 }), true);
  await host.exec('document.getElementById("dl-start").click()');
  await until(host, 'return /^✅ Сохранено/.test(document.getElementById("toast").textContent)', 'the first toast');
  const all = rows(file);
  const body = (k) => sqlite(file, `SELECT CAST(image AS TEXT) FROM tiles WHERE (17 - z) || '/' || x || '/' || y = '${k}'`);
  // Every tile has its time; a third made 40 days old, a third without a time (as a package
  // written before the times were kept): both count as old at 30 days.
  assert.equal(sqlite(file, 'SELECT count(*) FROM kestrune_tile_time'), String(all.length));
  sqlite(file, "UPDATE kestrune_tile_time SET fetched = strftime('%s', 'now') - 40 * 86400 WHERE (x + y) % 3 = 0");
  sqlite(file, 'DELETE FROM kestrune_tile_time WHERE (x + y) % 3 = 1');
  const parts = (k) => k.split('/').map(Number);
  const old = all.filter((k) => { const [, x, y] = parts(k); return (x + y) % 3 !== 2; });
  assert.ok(old.length > 4 && old.length < all.length);
  const oldTime = (k) => sqlite(file, `SELECT fetched FROM kestrune_tile_time WHERE (17 - z) || '/' || x || '/' || y = '${k}'`);
  const timesBefore = new Map(old.map((k) => [k, oldTime(k)]));

  // The same area into the same package, ticked; the tile server now sends other bytes, and
  // fails some of the old tiles.
  await host.exec('document.getElementById("toast").textContent = ""');
  edition = ' v2';
  const markSelect = log.length;
  assert.equal(await selectDownloadArea(host, { half: [60, 40], zoomMin: 9, zoomMax: 11 }), true);
  await host.exec('const r = document.getElementById("dl-refresh"); r.checked = true; r.dispatchEvent(new Event("change"));');
  assert.equal(await host.exec('return document.getElementById("dl-refresh-days").value'), '30');
  // Days out of 1–3650 are refused before the save dialog, and nothing changes.
  await host.exec('document.getElementById("dl-refresh-days").value = "0"; document.getElementById("dl-start").click()');
  await until(host, 'return document.getElementById("toast").textContent.startsWith("Обновить старше N дней:")', 'the refusal');
  assert.equal(await toast(), 'Обновить старше N дней: укажите целое число дней от 1 до 3650');
  assert.equal(await host.exec('return document.getElementById("dl-buttons").hidden'), false);
  await host.exec('document.getElementById("dl-refresh-days").value = "30"');
  await until(host, 'return document.getElementById("dl-est-size").textContent.startsWith("≈")', 'the size sample');
  const sampled = new Set(log.slice(markSelect));
  // Every third old tile fails (not one the sample has just fetched: that one is written).
  const broken = old.filter((k) => !sampled.has(k)).filter((_, i) => i % 3 === 0);
  failing = (z, x, y) => broken.includes(`${z}/${x}/${y}`);
  assert.ok(broken.length > 0 && broken.length < old.length);
  const mark = log.length;
  await host.exec('document.getElementById("dl-start").click()');
  await until(host, 'return /^✅ Сохранено/.test(document.getElementById("toast").textContent)', 'the refreshed toast');
  assert.equal(await toast(), `✅ Сохранено: старые.sqlitedb (${all.length} тайлов; уже были: ${all.length}; обновлено: ${old.length - broken.length}; не обновлено: ${broken.length})`);
  // Each old tile asked once (but those the sample had just fetched), the failed ones once more
  // at the end; no fresh one.
  const asked = log.slice(mark);
  const refetched = old.filter((k) => !sampled.has(k));
  assert.deepEqual(asked.slice(0, refetched.length).sort(), [...refetched].sort());
  assert.deepEqual(asked.slice(refetched.length).sort(), [...broken].sort());
  assert.deepEqual(rows(file).sort(), [...all].sort(), 'every position still exactly once');
  for (const k of all) {
    const v2 = old.includes(k) && !broken.includes(k);
    assert.equal(body(k), `tile /${k}.png${v2 ? ' v2' : ''}`, k);
  }
  // A refreshed tile has its new time, a failed one the time it had.
  const now = Math.floor(Date.now() / 1000);
  for (const k of old) {
    if (broken.includes(k)) assert.equal(oldTime(k), timesBefore.get(k), k);
    else assert.ok(Math.abs(Number(oldTime(k)) - now) < 600, `${k}: ${oldTime(k)}`);
  }
  assert.equal(sqlite(file, "SELECT sql FROM sqlite_master WHERE name IN ('tiles', 'info') ORDER BY name"), [
    'CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER)',
    'CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s))',
  ].join('\n'));

  // The failed ones are offered again, and fetched alone.
  assert.equal(await host.exec('return document.getElementById("dl-resume").hidden ? "" : document.getElementById("dl-resume").textContent'), 'Повторить пропущенные');
  failing = null;
  await host.exec('document.getElementById("toast").textContent = ""');
  const again = log.length;
  await host.exec('document.getElementById("dl-resume").click()');
  await until(host, 'return /^✅ Сохранено/.test(document.getElementById("toast").textContent)', 'the second toast');
  assert.equal(await toast(), `✅ Сохранено: старые.sqlitedb (${all.length} тайлов; уже были: ${all.length}; обновлено: ${broken.length})`);
  assertAskedOnce(again, broken, 'the failed refetches only');
  for (const k of broken) assert.equal(body(k), `tile /${k}.png v2`, k);
});
