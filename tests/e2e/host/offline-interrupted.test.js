// Downloads into the real host that do not end as planned: the disk fills up (a tmpfs of
// 3 MB), or the host is killed with SIGKILL. Either way the package is a whole SQLite file
// holding every tile committed before (read back with sqlite3), and opens in the program.
// After a kill the next start asks whether to keep the package under its name or remove it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import { startHost, tempHome, hostPid, untilInPage, selectDownloadArea } from './host-harness.js';

const TILE_BYTES = 64 << 10;
const ANSWERED_FIRST = 5; // tiles answered at once; the others wait until the test lets them go

let server; let origin; let holding = true; let asked = 0; const held = [];

before(async () => {
  server = http.createServer((req, res) => {
    const answer = () => {
      res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'image/png' });
      res.end(Buffer.alloc(TILE_BYTES, req.url.length));
    };
    res.on('error', () => {});
    if (holding && ++asked > ANSWERED_FIRST) held.push(answer);
    else answer();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => { release(); server.closeAllConnections?.(); server.close(); });

function release() {
  holding = false;
  for (const answer of held.splice(0)) answer();
}
function hold() {
  holding = true;
  asked = 0;
  held.length = 0;
}

const until = (host, body, what, ms = 60000) => untilInPage(host, body, what, ms);
const sqlite = (file, sql) => execFileSync('sqlite3', [file, sql], { encoding: 'utf8' }).trim();
const toast = (host) => host.exec('return document.getElementById("toast").textContent');

// Waits until sqlite3 sees `count` tiles committed in the file (the writer commits on its own).
async function untilCommitted(file, count) {
  const end = Date.now() + 60000;
  let seen = '';
  while (Date.now() < end) {
    seen = spawnSync('sqlite3', [file, 'SELECT count(*) FROM tiles'], { encoding: 'utf8' }).stdout.trim();
    if (seen === String(count)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${file} never held ${count} tiles (last: ${seen})`);
}

async function startDownload(host, file) {
  await until(host, 'return document.documentElement.dataset.startup === "done"', 'start-up');
  await host.exec('document.getElementById("onboarding-start")?.click()');
  assert.equal(await selectDownloadArea(host, { half: [150, 100], zoomMax: 14, format: 'osmand' }), true);
  await host.exec('document.getElementById("dl-start").click()');
  await untilCommitted(`${file}.part`, ANSWERED_FIRST);
}

// The package is whole and holds `count` tiles, for sqlite3 and for the program, which opens
// it as a base layer.
async function assertPackage(host, file, count) {
  assert.equal(sqlite(file, 'PRAGMA integrity_check'), 'ok');
  assert.equal(sqlite(file, 'SELECT count(*) FROM tiles'), String(count));
  const loaded = await host.execAsync('return __KESTRUNE__.tiles.load(arguments[0]);', file);
  assert.equal(loaded.ok, true, loaded.error);
  assert.equal(loaded.value.tiles, count);
  await host.exec('document.querySelector("#modal-download-settings .modal-close")?.click()');
  await host.exec('document.getElementById("btn-map-layer").click()');
  await host.exec('document.getElementById("cl-open-package").click()');
  const name = path.basename(file, '.sqlitedb');
  await until(host, `return document.getElementById("current-layer-name").textContent === "📦 ${name}"`, 'the package as base layer');
}

test('a full disk stops the download and keeps the tiles committed before', async (t) => {
  const disk = mkdtempSync(path.join(os.tmpdir(), 'kestrune-full-disk-'));
  const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=3m', 'tmpfs', disk]).status === 0;
  let host = null;
  t.after(async () => {
    await host?.quit(); // before the unmount: the host holds the package open
    if (mounted) spawnSync('umount', [disk]);
    rmSync(disk, { recursive: true, force: true });
  });
  if (!mounted) return t.skip('a tmpfs needs root');
  const file = path.join(disk, 'полный.sqlitedb');
  hold();
  host = await startHost({ config: { tileHosts: { osm: '', openTopoMap: origin } }, dialogs: [file, file] });
  await startDownload(host, file);
  release(); // 64 KB tiles: the 3 MB fill up long before the area's end
  await until(host, 'return document.getElementById("toast").textContent.startsWith("❌ Диск заполнен")', 'the full disk toast');
  const text = await toast(host);
  const kept = Number(/^❌ Диск заполнен: сохранено (\d+) тайлов в полный\.sqlitedb$/.exec(text)?.[1]);
  assert.ok(kept >= ANSWERED_FIRST, text);
  assert.equal(existsSync(`${file}.part`), false);
  await assertPackage(host, file, kept);
});

test('after a kill the next start offers to keep the package or remove it', async (t) => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-killed-download-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const home = tempHome();
  t.after(() => rmSync(home, { recursive: true, force: true }));
  const file = path.join(dir, 'прерванный.sqlitedb');
  const config = { tileHosts: { osm: '', openTopoMap: origin } };
  for (const keep of [false, true]) {
    hold();
    const first = await startHost({ home, config, dialogs: [file] });
    await startDownload(first, file);
    process.kill(hostPid(home), 'SIGKILL');
    await first.quit();
    release();
    assert.equal(sqlite(`${file}.part`, 'PRAGMA integrity_check'), 'ok');
    assert.equal(sqlite(`${file}.part`, 'SELECT count(*) FROM tiles'), String(ANSWERED_FIRST));

    const next = await startHost({ home, config, dialogs: [file] });
    try {
      await until(next, 'return document.getElementById("modal-dialog").classList.contains("open")', 'the question');
      assert.equal(await next.exec('return document.getElementById("modal-dialog-message").textContent'),
        `Скачивание тайлов было прервано: в «${file}.part» сохранено ${ANSWERED_FIRST} тайлов.\n\nСохранить пакет как «прерванный.sqlitedb»?`);
      if (keep) {
        await next.exec('document.getElementById("modal-dialog-ok").click()');
        await until(next, `return document.getElementById("toast").textContent === "✅ Сохранено: прерванный.sqlitedb (${ANSWERED_FIRST} тайлов)"`, 'the kept toast');
        assert.equal(existsSync(`${file}.part`), false);
        await assertPackage(next, file, ANSWERED_FIRST);
      } else {
        await next.exec('document.getElementById("modal-dialog-cancel").click()');
        await until(next, 'return document.getElementById("modal-dialog-ok").textContent === "Удалить"', 'the removal question');
        await next.exec('document.getElementById("modal-dialog-ok").click()');
        await until(next, 'return document.getElementById("toast").textContent === "Удалено: прерванный.sqlitedb.part"', 'the removed toast');
        assert.equal(existsSync(`${file}.part`), false);
        assert.equal(existsSync(file), false);
      }
    } finally {
      await next.quit();
    }
  }
});
