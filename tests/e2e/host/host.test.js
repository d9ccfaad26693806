// The real host under Xvfb: window, embedded page, services, security rules, restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { startHost, tempHome, binary, repoRoot, dragFilesOntoWindow } from './host-harness.js';

let server; let serverUrl; const served = [];
before(async () => {
  server = http.createServer((req, res) => {
    served.push(req.url);
    res.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
    res.end('pong from loopback');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  serverUrl = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

function windowGeometry(title) {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const line = tree.split('\n').find((l) => l.includes(title));
  assert.ok(line, `no window titled ${title}:\n${tree}`);
  const m = line.match(/(\d+)x(\d+)\+/);
  return { line, width: Number(m[1]), height: Number(m[2]) };
}

test('window, embedded page and every service', async (t) => {
  const outside = mkdtempSync(path.join(os.tmpdir(), 'kestrune-outside-'));
  const host = await startHost({ dialogs: ['/tmp/chosen.gpx', { path: '/tmp/record.gpx' }, null, { path: '/tmp/out.plt' }] });
  t.after(() => host.quit());

  await t.test('the window is titled and sized as configured', () => {
    const w = windowGeometry('Kestrune Desktop v0.8.2');
    assert.match(w.line, /"🧭 Kestrune Desktop v0\.8\.2"/);
    assert.equal(w.width, 1280);
    assert.equal(w.height, 800);
  });

  await t.test('the page comes from the embedded assets', async () => {
    const [href, leaflet, hasMap, libs] = await host.exec(
      'return [location.href, window.L && L.version, !!document.getElementById("map"), [typeof initSqlJs, typeof Chart]]');
    assert.equal(href, 'kestrune://app/index.html');
    assert.equal(leaflet, '1.9.4');
    assert.ok(hasMap);
    assert.deepEqual(libs, ['undefined', 'undefined'], 'SQLite and charts wait until a feature asks for them');
    // what the page's loaders do on demand: the carried files run in this engine
    const loaded = await host.execAsync(`
      const run = (src) => new Promise((ok, fail) => {
        const s = document.createElement('script');
        s.src = src; s.onload = ok; s.onerror = () => fail(new Error(src));
        document.head.append(s);
      });
      await run('sql-wasm.js');
      const wasmBinary = await fetch('sql-wasm.wasm').then((r) => r.arrayBuffer());
      const SQL = await initSqlJs({ wasmBinary });
      await run('chart.umd.js');
      await run('chartjs-plugin-annotation.min.js');
      return [new SQL.Database().exec('SELECT 1')[0].values, Chart.version, Boolean(Chart.registry.plugins.get('annotation'))];`);
    assert.deepEqual(loaded, { ok: true, value: [[[1]], '4.4.7', true] });
    const missing = await host.execAsync('const r = await fetch("kestrune://app/no-such-file.js").then(() => "served", (e) => "refused"); return r;');
    assert.deepEqual(missing, { ok: true, value: 'refused' });
  });

  await t.test('the page asks for "Segoe UI" only where fontconfig has it', async () => {
    const installed = execFileSync('fc-list', ['Segoe UI', 'family'], { encoding: 'utf8' }).trim() !== '';
    const [mark, font] = await host.exec(
      'return [document.documentElement.dataset.pageFont || null, getComputedStyle(document.body).fontFamily]');
    assert.equal(mark, installed ? null : 'system');
    assert.match(font, installed ? /Segoe UI/ : /^sans-serif$/);
  });

  await t.test('file service: exists, folders, text and bytes, also outside home', async () => {
    const r = await host.execAsync(`
      const fs = __KESTRUNE__.fs;
      const docs = await __KESTRUNE__.path.documentDir();
      const dir = docs + '/Kestrune/gpx/вложенная';
      const before = await fs.exists(dir);
      await fs.mkdir(dir, { recursive: true });
      await fs.writeTextFile(dir + '/трек.gpx', 'КП1 — «старт»');
      const text = await fs.readTextFile(dir + '/трек.gpx');
      await fs.writeFile(arguments[0] + '/tiles.sqlitedb', new Uint8Array([0, 1, 2, 253, 254, 255]));
      await fs.writeTextFile(arguments[0] + '/outside.txt', 'вне дома');
      let refused = '';
      try { await fs.readTextFile(docs + '/missing.gpx'); } catch (e) { refused = e.message; }
      return { docs, before, after: await fs.exists(dir), text, refused };`, outside);
    assert.equal(r.ok, true, r.error);
    assert.equal(r.value.docs, path.join(host.home, 'Documents'));
    assert.equal(r.value.before, false);
    assert.equal(r.value.after, true);
    assert.equal(r.value.text, 'КП1 — «старт»');
    assert.match(r.value.refused, /missing\.gpx/);
    assert.deepEqual([...readFileSync(path.join(outside, 'tiles.sqlitedb'))], [0, 1, 2, 253, 254, 255]);
    assert.equal(readFileSync(path.join(outside, 'outside.txt'), 'utf8'), 'вне дома');
  });

  await t.test('canned dialog answers: text and record forms, cancel', async () => {
    const r = await host.execAsync(`
      const d = __KESTRUNE__.dialog;
      const filters = [{ name: 'GPX файлы', extensions: ['gpx'] }];
      return [await d.open({ defaultPath: '/tmp', filters }), await d.open({ filters }),
              await d.save({ defaultPath: 'x.gpx', filters }), await d.save({ defaultPath: 'y.plt' })];`);
    assert.deepEqual(r.value, ['/tmp/chosen.gpx', { path: '/tmp/record.gpx' }, null, { path: '/tmp/out.plt' }]);
    const log = readFileSync(host.dialogsFile + '.log', 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.deepEqual(log.map((e) => e.kind), ['open', 'open', 'save', 'save']);
    assert.deepEqual(log[0].request.filters, [{ name: 'GPX файлы', extensions: ['gpx'] }]);
  });

  await t.test('a host event reaches a listener until it stops listening', async () => {
    // A second listener stays: once it has the second event, the first would have it too.
    const r = await host.execAsync(`
      const got = [];
      const kept = [];
      const arrived = (n) => new Promise((res) => { const check = () => (kept.length >= n ? res() : setTimeout(check, 10)); check(); });
      const stop = await __KESTRUNE__.event.listen('update-progress', (e) => got.push(e.payload));
      await __KESTRUNE__.event.listen('update-progress', (e) => kept.push(e.payload));
      await __KESTRUNE__.event.emit('update-progress', { downloaded: 5, total: 10 });
      await arrived(1);
      stop();
      await __KESTRUNE__.event.emit('update-progress', { downloaded: 10, total: 10 });
      await arrived(2);
      return [got, kept];`);
    assert.deepEqual(r.value, [[{ downloaded: 5, total: 10 }], [{ downloaded: 5, total: 10 }, { downloaded: 10, total: 10 }]]);
  });

  await t.test('commands: unknown names rejected, update commands answer with an error', async () => {
    const unknown = await host.execAsync('return await __KESTRUNE_IPC__("delete_everything", {})');
    assert.deepEqual(unknown, { ok: false, error: 'Неизвестная команда: delete_everything' });
    const check = await host.execAsync('return await __KESTRUNE_IPC__("check_app_update")');
    assert.equal(check.ok, false);
    assert.match(check.error, /Обновление/);
  });

  await t.test('opener: folders and web addresses only', async () => {
    const r = await host.execAsync(`
      const o = __KESTRUNE__.opener; const docs = await __KESTRUNE__.path.documentDir();
      await o.openPath(docs);
      await o.openUrl('https://example.org/a b');
      const refused = [];
      for (const u of ['file:///etc/passwd', 'javascript:alert(1)', 'smb://host/share']) {
        try { await o.openUrl(u); refused.push('opened ' + u); } catch (e) { refused.push('refused'); }
      }
      try { await o.openPath(docs + '/no-such-folder'); refused.push('opened'); } catch (e) { refused.push('refused'); }
      return refused;`);
    assert.deepEqual(r.value, ['refused', 'refused', 'refused', 'refused']);
    const opened = readFileSync(host.openerLog, 'utf8').trim().split('\n');
    assert.deepEqual(opened, [`file://${path.join(host.home, 'Documents')}`, 'https://example.org/a b']);
  });

  await t.test('plain-HTTP fetch to a loopback server works', async () => {
    const r = await host.execAsync('return await (await fetch(arguments[0] + "/ping")).text()', serverUrl);
    assert.deepEqual(r, { ok: true, value: 'pong from loopback' });
  });

  await t.test('a navigation to another origin is refused; a followed link goes to the desktop', async () => {
    served.length = 0;
    await host.exec('location.href = arguments[0] + "/scripted"', serverUrl);
    await host.exec(`const a = document.createElement('a'); a.id = 'probe-link'; a.href = arguments[0] + '/clicked';
      a.textContent = 'link'; a.style.cssText = 'position:fixed;left:300px;top:300px;z-index:99999;background:#fff';
      document.body.appendChild(a);`, serverUrl);
    await host.driver.findElement({ id: 'probe-link' }).click();
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await host.exec('return location.href'), 'kestrune://app/index.html');
    assert.deepEqual(served, [], 'the outside page was never loaded');
    const opened = readFileSync(host.openerLog, 'utf8');
    assert.ok(opened.includes(`${serverUrl}/clicked`), 'the followed link went to the default handler');
    assert.ok(!opened.includes('/scripted'), 'a scripted navigation is not handed to the desktop');
    await host.exec('document.getElementById("probe-link").remove()');
  });

  await t.test('screenshot of the window', async () => {
    await host.screenshot(path.join(repoRoot, 'build', 'screenshots', 'host-start.png'));
  });
});

test('local storage survives a restart', async () => {
  const home = tempHome();
  const first = await startHost({ home });
  await first.exec('localStorage.setItem("qvl-restart-probe", "живой")');
  await first.quit();
  const second = await startHost({ home });
  try {
    assert.equal(await second.exec('return localStorage.getItem("qvl-restart-probe")'), 'живой');
  } finally {
    await second.quit();
  }
});

test('files dragged from the desktop reach the page as a drop with name and content', async () => {
  const host = await startHost();
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-drop-'));
  const files = [path.join(dir, 'маршрут ё.gpx'), path.join(dir, 'points.wpt')];
  writeFileSync(files[0], '<gpx>КП1</gpx>');
  writeFileSync(files[1], 'OziExplorer Waypoint File Version 1.1\r\n');
  try {
    await host.exec(`window.__drops = [];
      document.addEventListener('dragover', (e) => e.preventDefault());
      document.addEventListener('drop', async (e) => {
        e.preventDefault();
        const got = [];
        for (const f of e.dataTransfer.files) got.push([f.name, await f.text()]);
        window.__drops.push(got);
      });`);
    await dragFilesOntoWindow(host, files);
    const end = Date.now() + 5000;
    let drops = [];
    while (Date.now() < end && drops.length === 0) {
      await new Promise((r) => setTimeout(r, 100));
      drops = await host.exec('return window.__drops');
    }
    assert.deepEqual(drops, [[['маршрут ё.gpx', '<gpx>КП1</gpx>'], ['points.wpt', 'OziExplorer Waypoint File Version 1.1\r\n']]]);
    assert.equal(await host.exec('return location.href'), 'kestrune://app/index.html', 'the drop did not navigate');
  } finally {
    await host.quit();
  }
});

test('command line: version, help, unknown options beside files, broken configuration, no display', () => {
  const run = (args, env = {}) => spawnSync(binary, args, { encoding: 'utf8', env: { ...process.env, ...env }, timeout: 10000 });
  assert.equal(run(['--version']).stdout, 'Kestrune Desktop 0.8.2\n');
  const help = run(['--help']).stdout;
  for (const opt of ['--config', '--automation', '--version', '--help', '[FILE...]']) assert.ok(help.includes(opt), opt);
  for (const unknown of ['--bogus', '-x']) {
    const r = run(['trip.gpx', unknown]);
    assert.equal(r.status, 2, unknown);
    assert.match(r.stderr, new RegExp(`unknown option '${unknown}'`));
  }

  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrune-cfg-'));
  const broken = path.join(dir, 'broken.json');
  writeFileSync(broken, '{"tileHosts": {"osm": 5}}');
  const bad = run(['--config', broken]);
  assert.equal(bad.status, 1);
  assert.ok(bad.stderr.includes(broken), bad.stderr);
  assert.match(bad.stderr, /tileHosts\.osm/);

  const nodisplay = run([], { DISPLAY: '', WAYLAND_DISPLAY: '' });
  assert.equal(nodisplay.status, 1);
  assert.match(nodisplay.stderr, /cannot open a display/);
  assert.match(nodisplay.stderr, /make serve/);
});
