// Sync in the real host against build/kestrune-server on loopback, with a real keyring
// (gnome-keyring-daemon on a session bus of the test's own): bind, push, another device
// pushes, restart, the silent pull writes the pulled items as GPX files that gpsbabel
// reads; the key is in the keyring and nowhere in the home folder or the logs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, writeFileSync, mkdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { startHost, tempHome, waitFor, sleep, until, hostPid, running, repoRoot } from './host-harness.js';
import { startServer, jsonRequest } from '../../server/harness.js';

// A session bus with (unless bare) an unlocked keyring, both kept inside `home`.
async function startSecretSession(home, { bare = false } = {}) {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local', 'share'), XDG_RUNTIME_DIR: path.join(home, 'run') };
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  // A bare bus knows no services to start on demand, so no secret service can appear on it.
  const conf = path.join(home, 'bare-bus.conf');
  writeFileSync(conf, '<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>'
    + '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>');
  const busArgs = bare ? [`--config-file=${conf}`] : ['--session'];
  const bus = spawn('dbus-daemon', [...busArgs, '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    bus.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.split('\n')[0].trim());
    });
    bus.once('exit', (c) => reject(new Error(`dbus-daemon exited with ${c}`)));
  });
  env.DBUS_SESSION_BUS_ADDRESS = address;
  if (!bare) {
    // --daemonize returns once the keyring is unlocked and serves secrets on this bus; it
    // ends with the bus. Asking before that would start one by bus activation, which prompts.
    const r = spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets', '--daemonize'], { env, input: 'test-password', encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`gnome-keyring-daemon: ${r.stderr}`);
  }
  return {
    env,
    lookup: (attrs) => spawnSync('secret-tool', ['lookup', ...attrs], { env, encoding: 'utf8' }).stdout,
    stop() {
      bus.kill('SIGTERM');
    },
  };
}

function filesUnder(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const p = path.join(dir, name);
    const st = statSync(p, { throwIfNoEntry: false });
    if (!st) continue;
    if (st.isDirectory()) out.push(...filesUnder(p));
    else if (st.isFile()) out.push(p);
  }
  return out;
}

// The files under `dir` (the keyrings apart) that hold `text`; null while a file vanishes
// under the scan (a web process still closing its databases), so the caller scans again.
function filesHolding(dir, text) {
  const hits = [];
  for (const f of filesUnder(dir)) {
    if (f.includes(`${path.sep}keyrings${path.sep}`)) continue;
    const bytes = (() => { try { return readFileSync(f); } catch (e) { if (e.code === 'ENOENT') return null; throw e; } })();
    if (!bytes) return null;
    if (bytes.includes(text)) hits.push(f);
  }
  return hits;
}

const gpsbabelNames = (file, kind) => execFileSync('gpsbabel', [kind, '-i', 'gpx', '-f', file, '-o', 'unicsv', '-F', '-'], { encoding: 'utf8' });

const pts = [{ lat: 55.5, lng: 37.5 }, { lat: 55.6, lng: 37.6 }];
const phoneDoc = {
  version: 1,
  counters: { wpCounter: 3, trackIdCounter: 3, routeIdCounter: 2, waypointSetIdCounter: 2 },
  waypointSets: [{ id: 1, name: 'КП гонки', visible: true }], activeSetId: 1,
  waypoints: [{ lat: 55.7, lng: 37.7, name: 'КП1', num: 1, setId: 1 }, { lat: 55.8, lng: 37.8, name: 'КП2 & <b>', num: 2, setId: 1 }],
  tracks: [{ id: 1, name: 'День 1', points: pts }, { id: 2, name: 'День 1', points: pts }],
  routes: [{ id: 1, name: 'Маршрут/А', points: pts, labels: ['Старт', 'Финиш'] }],
  gpxFiles: [{ name: 'kept.gpx', content: '<?xml version="1.0"?><gpx version="1.1" creator="x"><wpt lat="1" lon="2"><name>kept</name></wpt></gpx>' }],
  map: { center: { lat: 55.7, lng: 37.7 }, zoom: 9 },
  settings: {},
};

test('bind, push, restart, silent pull: files in the working folder, the key only in the keyring', async (t) => {
  const server = await startServer({ args: ['--open-binding'] });
  t.after(() => server.stop());
  const home = tempHome();
  const secrets = await startSecretSession(home);
  t.after(() => secrets.stop());
  // Typed with spaces and capitals: the keyring account is the address in lower case.
  const typed = ' Host@Example.ORG ';
  const email = 'host@example.org';
  // Data to push: a state file as an earlier run left it.
  const work = path.join(home, 'Documents', 'Kestrune');
  mkdirSync(work, { recursive: true });
  writeFileSync(path.join(work, 'session.json'), JSON.stringify({
    version: 1, waypointSets: [{ id: 1, name: 'Мои', visible: true }], activeSetId: 1,
    waypoints: [{ lat: 50, lng: 30, name: 'local', num: 1, setId: 1 }], tracks: [], routes: [], gpxFiles: [],
  }));
  const options = {
    home,
    config: { syncServer: server.url, tileHosts: { osm: '' } },
    env: { DBUS_SESSION_BUS_ADDRESS: secrets.env.DBUS_SESSION_BUS_ADDRESS },
  };
  let host = await startHost(options);
  t.after(() => host.quit());
  await waitFor(host, 'return document.documentElement.dataset.startup || ""', (v) => v === 'done', 15000);
  await host.exec(`document.getElementById('btn-sync').click();
    document.getElementById('sync-email').value = arguments[0];
    document.getElementById('sync-register').click();`, typed);
  const bound = await waitFor(host, 'return document.getElementById("sync-email-status").textContent', (v) => v.startsWith('✅') || v.startsWith('Ошибка') || v.startsWith('Нет'), 10000);
  assert.equal(bound, '✅ Привязан · 1 устройств');
  const key = secrets.lookup(['account', email]);
  assert.equal(key.length, 43);
  assert.equal(secrets.lookup(['account', typed.trim()]), '');
  assert.match(await host.exec('return document.getElementById("sync-key-place").textContent'), /защищённом хранилище/);

  await host.exec('document.getElementById("sync-push").click()');
  assert.equal(await waitFor(host, 'return document.getElementById("sync-status-text").textContent', (v) => !v.endsWith('...') && v !== 'Не подключено', 10000), 'Подключено');
  let pulled = await jsonRequest(`${server.url}/api/sync/pull`, { headers: { 'X-Sync-Email': email, 'X-Sync-Key': key } });
  assert.deepEqual(pulled.json.waypoints.map((w) => w.name), ['local']);

  // Another device of the account pushes its data.
  const phone = await jsonRequest(`${server.url}/api/email/register`, { method: 'POST', body: { email, deviceId: 'phone-1', deviceType: 'android' } });
  assert.equal(phone.json.ok, true);
  const pushed = await jsonRequest(`${server.url}/api/sync/push`, {
    method: 'POST', headers: { 'X-Sync-Email': email, 'X-Sync-Key': phone.json.syncKey }, body: phoneDoc,
  });
  assert.equal(pushed.json.ok, true);

  // Restart: the key comes from the keyring, the silent pull takes the phone's data.
  await host.exec('return true'); // the 60 s timer may not have run: the close saves
  await host.quit();
  host = await startHost(options);
  const names = await waitFor(host, 'return document.getElementById("sync-status-text").textContent', (v) => v === 'Подключено', 20000);
  assert.equal(names, 'Подключено');
  const tracks = path.join(work, 'tracks');
  // Each file appears whole under its name (the host renames a finished temporary file).
  const synced = ['tracks/День 1 (2).gpx', 'tracks/День 1.gpx', 'routes/Маршрут_А.gpx', 'waypoints/КП гонки.gpx', 'gpx/kept.gpx'];
  await waitFor(host, 'return true', () => synced.every((f) => existsSync(path.join(work, f))), 10000);
  assert.deepEqual(readdirSync(tracks).sort(), ['День 1 (2).gpx', 'День 1.gpx']);
  assert.deepEqual(readdirSync(path.join(work, 'routes')), ['Маршрут_А.gpx']);
  assert.deepEqual(readdirSync(path.join(work, 'waypoints')), ['КП гонки.gpx']);
  assert.equal(readFileSync(path.join(work, 'gpx', 'kept.gpx'), 'utf8'), phoneDoc.gpxFiles[0].content);
  const wptCsv = gpsbabelNames(path.join(work, 'waypoints', 'КП гонки.gpx'), '-w');
  assert.match(wptCsv, /КП1/);
  assert.match(wptCsv, /КП2 & <b>/);
  for (const f of readdirSync(tracks)) assert.equal(gpsbabelNames(path.join(tracks, f), '-t').trim().split('\n').length, 3, f);
  assert.match(gpsbabelNames(path.join(work, 'routes', 'Маршрут_А.gpx'), '-r'), /Старт[\s\S]*Финиш/);
  // The local data before the pull are kept in the backup folder.
  const backup = JSON.parse(readFileSync(path.join(work, 'backup', 'before-pull-1.json'), 'utf8'));
  assert.deepEqual(backup.waypoints.map((w) => w.name), ['local']);

  // The key: in the keyring, nowhere in the home folder (state file, local storage), nor in
  // the host's or the server's log. Once the host has ended, all it wrote is on disk.
  const hostProcess = hostPid(home);
  await host.quit();
  await until('the host ended', () => !running(hostProcess));
  const hits = await until('a settled home folder', () => filesHolding(home, key));
  assert.deepEqual(hits, []);
  assert.equal(readFileSync(path.join(work, 'session.json'), 'utf8').includes(key), false);
  assert.equal(host.log().includes(key), false);
  assert.equal(server.log.some((l) => l.includes(key)), false);
});

test('without a secret service the key is kept for the session only, and the window says so', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const home = tempHome();
  const bare = await startSecretSession(home, { bare: true });
  t.after(() => bare.stop());
  const options = { home, config: { syncServer: server.url, tileHosts: { osm: '' } }, env: { DBUS_SESSION_BUS_ADDRESS: bare.env.DBUS_SESSION_BUS_ADDRESS } };
  let host = await startHost(options);
  t.after(() => host.quit());
  await waitFor(host, 'return document.documentElement.dataset.startup || ""', (v) => v === 'done', 15000);
  await host.exec(`document.getElementById('btn-sync').click();
    document.getElementById('sync-email').value = 'bare@example.org';
    document.getElementById('sync-register').click();`);
  await waitFor(host, 'return document.getElementById("sync-email-status").textContent', (v) => v.startsWith('✅'), 10000);
  assert.match(await host.exec('return document.getElementById("sync-key-place").textContent'), /только до закрытия программы/);
  await host.exec('document.getElementById("sync-test").click()');
  assert.equal(await waitFor(host, 'return document.getElementById("sync-status-text").textContent', (v) => !v.endsWith('...') && v !== 'Не подключено', 10000), 'Подключено');
  const pullsBefore = server.log.filter((l) => l.includes('/api/sync/pull')).length;
  await host.quit();
  host = await startHost(options);
  await waitFor(host, 'return document.documentElement.dataset.startup || ""', (v) => v === 'done', 15000);
  await sleep(2500);
  // After the restart the address is known, the key is not: nothing is pulled.
  assert.equal(server.log.filter((l) => l.includes('/api/sync/pull')).length, pullsBefore);
  assert.equal(await host.exec('return document.getElementById("sync-email").value'), 'bare@example.org');
  const hits = filesUnder(home).filter((f) => /qvl-sync-config|syncKey/.test(readFileSync(f, 'latin1')) && readFileSync(f, 'latin1').includes('syncKey'));
  assert.deepEqual(hits, []);
});

test('an older record: its key moves into the keyring, a mixed-case address to lower case', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const email = 'old@example.org';
  const reg = await jsonRequest(`${server.url}/api/email/register`, { method: 'POST', body: { email, deviceId: 'old-desktop', deviceType: 'desktop' } });
  const key = reg.json.syncKey;
  // As older versions left them: the key in the record under its older name; the address as
  // typed, with the key in the keyring under that account.
  const cases = [
    ['key in the record', { email, apiKey: key }, null],
    ['mixed case, key in the record', { email: 'Old@Example.ORG', syncKey: key }, null],
    ['mixed case, key in the keyring', { email: 'Old@Example.ORG' }, 'Old@Example.ORG'],
    // A quit between storing the new entry and removing the old one left both.
    ['mixed case, key under both accounts', { email: 'Old@Example.ORG' }, 'Old@Example.ORG', email],
  ];
  for (const [name, stored, keyringAccount, alsoUnder] of cases) {
    await t.test(name, async (tt) => {
      const home = tempHome();
      const secrets = await startSecretSession(home);
      tt.after(() => secrets.stop());
      const options = { home, config: { syncServer: server.url, tileHosts: { osm: '' } }, env: { DBUS_SESSION_BUS_ADDRESS: secrets.env.DBUS_SESSION_BUS_ADDRESS } };
      let host = await startHost(options);
      tt.after(() => host.quit());
      // Written once this start's own reading of the record is over, so it moves nothing yet.
      await waitFor(host, 'return document.documentElement.dataset.startup || ""', (v) => v === 'done', 15000);
      await host.exec('localStorage.setItem("qvl-sync-config", arguments[0])', JSON.stringify(stored));
      for (const account of [keyringAccount, alsoUnder].filter(Boolean)) {
        const set = await host.execAsync('await __KESTRUNE__.credentials.set(arguments[0], arguments[1]); return true;', account, key);
        assert.ok(set.ok, set.error);
      }
      await host.quit();
      host = await startHost(options);
      const record = await waitFor(host, 'return localStorage.getItem("qvl-sync-config")', (v) => v === JSON.stringify({ email }), 10000);
      assert.deepEqual(JSON.parse(record), { email });
      assert.equal(secrets.lookup(['account', email]), key);
      // The old entry goes once the new one holds the key, which may be just after the record.
      if (keyringAccount) await until('the old entry is gone', () => secrets.lookup(['account', keyringAccount]) === '');
      // The key authenticates: the silent pull reaches the server's answer.
      const status = await waitFor(host, 'return document.getElementById("sync-status-text").textContent', (v) => v.startsWith('Ошибка'), 10000);
      assert.match(status, /На сервере пока нет данных/);
      assert.equal(await host.exec('return document.getElementById("sync-email").value'), email);
    });
  }
});

// A secret service that owns its name on the bus and never answers, as a keyring waiting on a
// prompt nobody answers (tests/e2e/host/silent_secret_service.cpp).
async function startSilentSecretService(t, env) {
  const service = spawn(path.join(repoRoot, 'build', 'tests', 'silent_secret_service'), [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => service.kill());
  await new Promise((resolve, reject) => {
    service.stdout.on('data', (d) => { if (String(d).includes('ready')) resolve(); });
    service.once('exit', (c) => reject(new Error(`silent_secret_service exited with ${c}`)));
  });
}

test('a secret service that never answers holds neither the start-up nor the file calls', async (t) => {
  const server = await startServer();
  t.after(() => server.stop());
  const email = 'stuck@example.org';
  const reg = await jsonRequest(`${server.url}/api/email/register`, { method: 'POST', body: { email, deviceId: 'old-desktop', deviceType: 'desktop' } });
  const home = tempHome();
  const bus = await startSecretSession(home, { bare: true });
  t.after(() => bus.stop());
  await startSilentSecretService(t, bus.env);
  // The calls give up after 3 s here instead of 10 (the text names the limit in force).
  const env = { DBUS_SESSION_BUS_ADDRESS: bus.env.DBUS_SESSION_BUS_ADDRESS, KESTRUNE_TEST_SECRET_LIMIT_S: '3' };
  const options = { home, config: { syncServer: server.url, tileHosts: { osm: '' } }, env };
  let host = await startHost(options);
  t.after(() => host.quit());
  // A stored record as an older version left it: start-up asks the keyring for the key and
  // tries to move the record's key there.
  const record = JSON.stringify({ email, syncKey: reg.json.syncKey });
  await host.exec('localStorage.setItem("qvl-sync-config", arguments[0])', record);
  await host.quit();
  host = await startHost(options);
  await waitFor(host, 'return document.documentElement.dataset.startup || ""', (v) => v === 'done', 15000);

  // Four stores held by the keyring, then a file call: the file call is answered first, and
  // each store gives up with its own text.
  const settled = await host.execAsync(`
    const order = [];
    const stores = [1, 2, 3, 4].map((i) => __KESTRUNE__.credentials.set('user' + i + '@example.org', 'not-a-key')
      .then(() => 'stored', (e) => e.message).then((m) => order.push(m)));
    await __KESTRUNE__.fs.exists('/').then((v) => order.push('fs ' + v));
    await Promise.all(stores);
    return order;`);
  assert.ok(settled.ok, settled.error);
  const timedOut = 'Ключ не сохранён в защищённом хранилище: служба секретов не ответила за 3 с (возможно, связка ключей ждёт разблокировки)';
  assert.deepEqual(settled.value, ['fs true', timedOut, timedOut, timedOut, timedOut]);

  // The record's key, not taken by the keyring, stays in the record and serves this session:
  // the silent pull reaches the server's answer.
  const status = await waitFor(host, 'return document.getElementById("sync-status-text").textContent', (v) => v.startsWith('Ошибка'), 60000);
  assert.match(status, /На сервере пока нет данных/);
  assert.equal(await host.exec('return localStorage.getItem("qvl-sync-config")'), record);
  assert.match(await host.exec('return document.getElementById("sync-key-place").textContent'), /только до закрытия программы/);
});

test('the pull names its file copy; the window lists the copies and brings one back', async (t) => {
  const server = await startServer({ args: ['--open-binding'] });
  t.after(() => server.stop());
  const home = tempHome();
  const secrets = await startSecretSession(home, { bare: true });
  t.after(() => secrets.stop());
  const email = 'copies@example.org';
  const phone = await jsonRequest(`${server.url}/api/email/register`, { method: 'POST', body: { email, deviceId: 'phone-1', deviceType: 'android' } });
  await jsonRequest(`${server.url}/api/sync/push`, { method: 'POST', headers: { 'X-Sync-Email': email, 'X-Sync-Key': phone.json.syncKey }, body: phoneDoc });
  const work = path.join(home, 'Documents', 'Kestrune');
  const backup = path.join(work, 'backup');
  mkdirSync(backup, { recursive: true });
  const localDoc = (names) => ({
    version: 1, waypointSets: [{ id: 1, name: 'Мои', visible: true }], activeSetId: 1,
    waypoints: names.map((name, i) => ({ lat: 50, lng: 30 + i, name, num: i + 1, setId: 1 })), tracks: [], routes: [], gpxFiles: [],
  });
  writeFileSync(path.join(work, 'session.json'), JSON.stringify(localDoc(['local'])));
  // Copies an earlier run left: an older one, and one that cannot be read.
  writeFileSync(path.join(backup, 'before-pull-3.json'), JSON.stringify({ ...localDoc(['old 1', 'old 2', 'old 3']), backupAt: '2026-06-01T10:00:00.000Z' }));
  writeFileSync(path.join(backup, 'before-pull-4.json'), '{"waypoints": [');
  const host = await startHost({
    home, config: { syncServer: server.url, tileHosts: { osm: '' } }, env: { DBUS_SESSION_BUS_ADDRESS: secrets.env.DBUS_SESSION_BUS_ADDRESS },
  });
  t.after(() => host.quit());
  await waitFor(host, 'return document.documentElement.dataset.startup || ""', (v) => v === 'done', 15000);
  await host.exec(`window.__toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.__toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
    document.getElementById('btn-sync').click();
    document.getElementById('sync-email').value = arguments[0];
    document.getElementById('sync-register').click();`, email);
  await waitFor(host, 'return document.getElementById("sync-email-status").textContent', (v) => v.startsWith('✅'), 10000);
  const toasts = () => waitFor(host, 'return window.__toasts.splice(0)', (v) => v.length > 0, 10000);
  const rows = () => host.exec(`return Array.from(document.querySelectorAll('#sync-copies .sync-copy'),
    (r) => [r.dataset.copy, r.querySelector('.sync-copy-line').textContent])`);
  const restore = (id) => host.exec(`document.querySelector('#sync-copies [data-copy="' + arguments[0] + '"] button').click()`, id);
  const confirm = async () => {
    await waitFor(host, 'return document.getElementById("modal-dialog").classList.contains("open")', (v) => v, 5000);
    await host.exec('document.getElementById("modal-dialog-ok").click()');
  };
  await host.exec('window.__toasts.length = 0; document.getElementById("sync-pull").click()');
  await confirm();
  // The local waypoint, never sent, stays beside the pulled ones (its number given anew).
  assert.deepEqual(await toasts(), [`Данные загружены с ${new URL(server.url).host}. `
    + 'Объединено: +2 точки, +2 трека, +1 маршрут, +1 GPX файл с сервера. Копия прежних данных: backup/before-pull-1.json']);
  await waitFor(host, 'return document.querySelectorAll("#sync-copies .sync-copy").length', (v) => v === 3, 5000);
  const listed = await rows();
  assert.deepEqual(listed.map(([id]) => id), ['backup/before-pull-1.json', 'backup/before-pull-3.json', 'backup/before-pull-4.json']);
  assert.match(listed[0][1], /· точек: 1, треков: 0, маршрутов: 0 · backup\/before-pull-1\.json$/);
  assert.match(listed[1][1], /^01\.06\.2026, \d\d:00:00 · точек: 3, треков: 0, маршрутов: 0/);
  assert.equal(listed[2][1], 'Копия не читается · backup/before-pull-4.json');

  // The unreadable one changes nothing; the older one comes back, the pulled data copied first.
  const pulled = await host.exec('return document.getElementById("sync-wpt-count").textContent');
  assert.equal(pulled, '3');
  await restore('backup/before-pull-4.json');
  assert.deepEqual(await toasts(), ['❌ Копия не читается, данные не изменены']);
  assert.equal(await host.exec('return document.getElementById("sync-wpt-count").textContent'), pulled);
  await restore('backup/before-pull-3.json');
  await confirm();
  assert.deepEqual(await toasts(), ['Копия восстановлена. Копия прежних данных: backup/before-pull-2.json']);
  assert.equal(await host.exec('return document.getElementById("sync-wpt-count").textContent'), '3');
  const kept = JSON.parse(readFileSync(path.join(backup, 'before-pull-2.json'), 'utf8'));
  assert.deepEqual([kept.backupOf, kept.waypoints.map((w) => w.name)], ['before-restore', ['КП1', 'local', 'КП2 & <b>']]);
  await waitFor(host, 'return document.querySelectorAll("#sync-copies .sync-copy").length', (v) => v === 4, 5000);
  // What came back is what the state file holds once the host has closed.
  await host.quit();
  const session = JSON.parse(readFileSync(path.join(work, 'session.json'), 'utf8'));
  assert.deepEqual(session.waypoints.map((w) => w.name), ['old 1', 'old 2', 'old 3']);
});
