// The engine's page process dies (SIGKILL, as a crash or the kernel's OOM killer would end it)
// while a download runs. The host starts the page again (it draws its map anew) and the package
// holds the tiles fetched before the crash under the chosen name, as after a stop. (The
// driver's session ends with the page; what the new page tells the user is shown by
// tests/e2e/browser/recovered.test.js.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { startHost, tempHome, hostPid, childProcesses, running, untilInPage, selectDownloadArea, until } from './host-harness.js';
import { TILE_PNG } from '../browser/loopback-servers.js';

const HOST_LANES = 4; // a download's lanes in the host
const webProcessOf = (pid) => childProcesses(pid).find((k) => k.comm.startsWith('WebKitWebProces'))?.pid;

async function listen(handler) {
  const server = http.createServer(handler);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return server;
}

test('a page process that dies is started again, and a running download keeps its tiles', async (t) => {
  let mapTiles = 0;
  const map = await listen((req, res) => {
    mapTiles++;
    res.writeHead(200, { 'Content-Type': 'image/png', 'Cache-Control': 'no-store' });
    res.end(TILE_PNG);
  });
  const asked = []; const held = [];
  const tiles = await listen((req, res) => {
    asked.push(req.url);
    const answer = () => { res.writeHead(200, { 'Content-Type': 'image/png' }); res.end(`tile ${req.url}`); };
    if (asked.length > 3) held.push(answer); // the fourth tile and later wait
    else answer();
  });
  t.after(() => {
    for (const a of held.splice(0)) a();
    for (const s of [map, tiles]) { s.closeAllConnections?.(); s.close(); }
  });
  const home = tempHome();
  const pkg = path.join(home, 'до сбоя.sqlitedb');
  const host = await startHost({
    home, dialogs: [pkg],
    config: { tileHosts: { osm: `http://127.0.0.1:${map.address().port}`, openTopoMap: `http://127.0.0.1:${tiles.address().port}` } },
  });
  const hostProcess = hostPid(host.home);
  // The driver's session ends with the page, and the driver then leaves the host running:
  // it would keep its window (and the focus) on the display for the tests that follow. It is
  // ended the way a logout ends it.
  t.after(async () => {
    await host.quit();
    if (running(hostProcess)) process.kill(hostProcess, 'SIGTERM');
    await until('the host ended', () => !running(hostProcess), 8000).catch(() => process.kill(hostProcess, 'SIGKILL'));
  });
  await untilInPage(host, 'return document.documentElement.dataset.startup === "done"', 'start-up', 20000);
  await untilInPage(host, 'return !!document.getElementById("onboarding-start")', 'the introduction');
  await host.exec('document.getElementById("onboarding-start").click()');

  // Three tiles stored, the rest held in flight. A lane asks for its next tile only once
  // it has stored the one before: when all four lanes wait, the three answered are stored
  // (three zooms give the lanes enough tiles to ask for).
  assert.equal(await selectDownloadArea(host, { format: 'osmand', zoomMax: 11 }), true);
  await host.exec('document.getElementById("dl-start").click()');
  await until('every lane waiting after the three stored tiles', () => held.length >= HOST_LANES && existsSync(`${pkg}.part`));
  const web = webProcessOf(hostProcess);
  assert.ok(web, 'the page process');
  const mapTilesBefore = mapTiles;
  process.kill(web, 'SIGKILL');

  await until('the package under its name', () => existsSync(pkg));
  assert.equal(existsSync(`${pkg}.part`), false);
  assert.equal(execFileSync('sqlite3', [pkg, 'SELECT count(*) FROM tiles'], { encoding: 'utf8' }).trim(), '3');
  await until('a new page process', () => { const w = webProcessOf(hostProcess); return w && w !== web; });
  await until('the new page drawing its map', () => mapTiles > mapTilesBefore);
  assert.match(host.log(), /the page's process ended \(crash\)/);
});
