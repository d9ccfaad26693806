// The tile download in the real host (WebKit): the package goes through the host's
// "tiles" service into "<name>.part" beside the chosen path while the tiles come, and is
// renamed into place at the end, also after a stop. Read back with sqlite3.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import { startHost, untilInPage, selectDownloadArea } from './host-harness.js';
import { TILE_PNG } from '../browser/loopback-servers.js';

let server; let origin; let hold = false; let failEvery = 0; const asked = []; const held = [];

before(async () => {
  server = http.createServer((req, res) => {
    asked.push(req.url);
    const answer = () => {
      if (failEvery && asked.length % failEvery === 0) return res.writeHead(404).end();
      res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'image/png' });
      res.end(`tile ${req.url}`);
    };
    // While held, the fourth tile and later wait until the test lets them go.
    if (hold && asked.length > 3) held.push(answer);
    else answer();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => { for (const a of held.splice(0)) a(); server.closeAllConnections?.(); server.close(); });

const until = (host, body, what, ms = 30000) => untilInPage(host, body, what, ms);

const sqlite = (file, sql) => execFileSync('sqlite3', [file, sql], { encoding: 'utf8' }).trim();


test('inside the host the package is written on disk as tiles come, renamed at the end and after a stop', async (t) => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-host-offline-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const whole = path.join(dir, 'целиком.sqlitedb');
  const stopped = path.join(dir, 'стоп.sqlitedb');
  const host = await startHost({ config: { tileHosts: { osm: '', openTopoMap: origin } }, dialogs: [whole, stopped] });
  t.after(() => host.quit());
  await until(host, 'return document.documentElement.dataset.startup === "done"', 'start-up');
  await host.exec('document.getElementById("onboarding-start")?.click()');
  assert.equal(await selectDownloadArea(host, { format: 'osmand' }), true);
  // The size sample comes first (all its tiles answered); the download writes its tiles
  // without asking again.
  await until(host, 'return document.getElementById("dl-est-size").textContent.startsWith("≈")', 'the size sample');
  const sampled = asked.length;
  assert.ok(sampled > 0 && sampled <= 8);
  asked.length = 0;

  // Every third request answers 404: counted as an error, not stored, not in the toast's
  // count; the failed positions are asked once more at the end, and those failing again are
  // named in the toast.
  failEvery = 3;
  await host.exec(`window.__status = [];
    new MutationObserver(() => window.__status.push(document.getElementById('dl-prog-status').textContent))
      .observe(document.getElementById('dl-progress-area'), { childList: true, subtree: true, characterData: true });`);
  await host.exec('document.getElementById("dl-start").click()');
  await until(host, 'return /^✅ Сохранено: целиком\\.sqlitedb \\(\\d+ тайлов(; не скачано: \\d+)?\\)$/.test(document.getElementById("toast").textContent)', 'the saved toast');
  failEvery = 0;
  const count = Number(sqlite(whole, 'SELECT count(*) FROM tiles'));
  const fetched = new Set(asked).size;
  const positions = fetched + sampled;
  const firstFailed = Math.floor(fetched / 3);
  assert.ok(count >= 2);
  assert.equal(new Set(asked.slice(0, fetched)).size, fetched, 'each position once, then the retry');
  assert.equal(asked.length, fetched + firstFailed);
  assert.equal(count, sampled + asked.length - Math.floor(asked.length / 3));
  const [, shownCount, missing = 0] = /\((\d+) тайлов(?:; не скачано: (\d+))?\)/.exec(await host.exec('return document.getElementById("toast").textContent'));
  assert.deepEqual([Number(shownCount), Number(missing)], [count, positions - count]);
  assert.equal(sqlite(whole, 'SELECT * FROM info'), '9|10');
  assert.equal(sqlite(whole, '.schema'), [
    'CREATE TABLE tiles (x INTEGER, y INTEGER, z INTEGER, s INTEGER, image BLOB, PRIMARY KEY (x,y,z,s));',
    'CREATE TABLE info (minzoom INTEGER, maxzoom INTEGER);',
    'CREATE TABLE kestrune_tile_time (x INTEGER, y INTEGER, z INTEGER, fetched INTEGER, PRIMARY KEY (x, y, z)) WITHOUT ROWID;',
    'CREATE TABLE kestrune_download (job TEXT);',
  ].join('\n'));
  assert.equal(sqlite(whole, 'SELECT count(*) FROM kestrune_tile_time'), String(count), 'a fetch time for every tile');
  assert.equal(existsSync(`${whole}.part`), false);
  // The host writes the package with its own SQLite; the failed tiles are shown as they come.
  const statuses = await host.exec('return window.__status');
  assert.equal(statuses[0], 'Создание файла пакета...');
  assert.ok(!statuses.some((s) => s.includes('sql.js')), JSON.stringify(statuses));
  assert.ok(statuses.includes(`${positions} / ${positions} тайлов (100%) · ошибок: ${firstFailed}`), JSON.stringify(statuses));

  // Again with tiles held after the third: the ".part" file exists while the download
  // runs, nothing at the chosen path; stop renames it with the three tiles.
  asked.length = 0;
  hold = true;
  await host.exec('document.getElementById("dl-start").click()');
  const end = Date.now() + 30000;
  while (!(held.length && existsSync(`${stopped}.part`)) && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  assert.equal(existsSync(`${stopped}.part`), true);
  assert.equal(existsSync(stopped), false);
  await host.exec('document.getElementById("dl-stop").click()');
  await until(host, 'return document.getElementById("toast").textContent.startsWith("⏹ Остановлено. Сохранено: стоп.sqlitedb")', 'the stopped toast');
  assert.equal(sqlite(stopped, 'SELECT count(*) FROM tiles'), '3');
  assert.equal(existsSync(`${stopped}.part`), false);
  hold = false;
  for (const a of held.splice(0)) a();
});

// Tile servers seldom send CORS headers, and the web view withholds such answers from the
// page (its fetch fails); the host fetches the tiles, so a plain download and a blended one
// (drawn on a canvas, then encoded: a tainted canvas would refuse) both work.
test('inside the host tiles of a server that sends no CORS headers download, plain and blended', async (t) => {
  const seen = [];
  const bare = http.createServer((req, res) => {
    seen.push(req.url);
    res.writeHead(200, { 'Content-Type': 'image/png' });
    res.end(TILE_PNG);
  });
  await new Promise((r) => bare.listen(0, '127.0.0.1', r));
  t.after(() => { bare.closeAllConnections?.(); bare.close(); });
  const bareOrigin = `http://127.0.0.1:${bare.address().port}`;
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-host-nocors-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const cases = [
    { layer2: '', file: path.join(dir, 'один.sqlitedb'), perPosition: 1, png: TILE_PNG.toString('hex').toUpperCase() },
    { layer2: 'OpenStreetMap', file: path.join(dir, 'смесь.sqlitedb'), perPosition: 2 },
  ];
  const host = await startHost({ config: { tileHosts: { osm: bareOrigin, openTopoMap: bareOrigin } }, dialogs: cases.map((c) => c.file) });
  t.after(() => host.quit());
  await until(host, 'return document.documentElement.dataset.startup === "done"', 'start-up');
  await host.exec('document.getElementById("onboarding-start")?.click()');
  for (const c of cases) {
    seen.length = 0;
    await host.exec('document.getElementById("toast").textContent = ""');
    assert.equal(await selectDownloadArea(host, { format: 'osmand', layer2: c.layer2 || '' }), true);
    await host.exec('document.getElementById("dl-start").click()');
    await until(host, 'return /^(✅|Не удалось|Ошибка)/.test(document.getElementById("toast").textContent)', `the toast of ${c.file}`);
    const toast = await host.exec('return document.getElementById("toast").textContent');
    assert.equal(toast.replace(/\d+ тайлов/, 'N тайлов'), `✅ Сохранено: ${path.basename(c.file)} (N тайлов)`);
    const count = Number(sqlite(c.file, 'SELECT count(*) FROM tiles'));
    assert.ok(count >= 2, c.file);
    assert.equal(seen.length, count * c.perPosition, c.file);
    const stored = sqlite(c.file, 'SELECT DISTINCT hex(image) FROM tiles').split('\n');
    if (c.png) assert.deepEqual(stored, [c.png], 'the server\'s bytes as they came');
    else assert.ok(stored.every((h) => h.startsWith('89504E47')), 'blended tiles are PNG');
  }
});
