// The update commands of the real host against a loopback HTTPS update server: the manifest,
// the download with its progress events, the signature check and the replacement of the
// program. The host runs from a copy of the executable; every failure must leave that copy
// byte-identical.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { startHost } from './host-harness.js';
import { startFeed, copyOfExecutable, executableOfVersion, sha256 } from './update-feed.js';
import { startSilentServer } from '../../silent-server.js';

const MiB = 1048576;
const sha256FromBytes = (bytes) => createHash('sha256').update(bytes).digest('hex');
let feed;
before(async () => { feed = await startFeed(); });
after(() => feed.close());

const platforms = (url, signature) => ({ 'linux-x86_64': { url, signature }, 'windows-x86_64': { url: 'https://x/y.exe', signature: 'eA==' } });

async function hostOn(exe, env) {
  return startHost({ binary: exe, env });
}

const call = (host, cmd, args) => host.execAsync('return await __KESTRUNE_IPC__(arguments[0], arguments[1] || {})', cmd, args);

// Runs install_app_update and gathers the progress events that arrive while it runs.
const installWithEvents = async (host, rid) => (await host.execAsync(`
  const got = [];
  const stop = await __KESTRUNE__.event.listen('update-progress', (e) => got.push(e.payload));
  try {
    const answer = await __KESTRUNE_IPC__('install_app_update', { rid: arguments[0] });
    return { ok: true, answer, got };
  } catch (e) {
    return { ok: false, error: String(e && e.message || e), got };
  } finally { stop(); }`, rid)).value;

function offerPackage(name, bytes, signature, options = {}) {
  feed.packages.set(`/pkg/${name}`, { bytes, ...options });
  feed.manifest = { version: '0.9.0', platforms: platforms(`${feed.base}/pkg/${name}`, signature) };
}

// No leftovers of a failed download beside the program.
const folderNames = (exe) => readdirSync(path.dirname(exe)).sort();

test('update commands against a loopback HTTPS feed', async (t) => {
  const exe = copyOfExecutable(t);
  const original = sha256(exe);
  const host = await hostOn(exe, feed.env());
  t.after(() => host.quit());
  const unchanged = () => {
    assert.equal(sha256(exe), original, 'the program file is byte-identical');
    assert.deepEqual(folderNames(exe), ['config.json', 'kestrune']);
  };
  const check = async () => {
    const r = await call(host, 'check_app_update');
    assert.ok(r.ok, r.error);
    return r.value;
  };

  await t.test('the same or an older version is no update', async () => {
    for (const version of ['0.8.2', 'v0.8.2', '0.8.2-rc1', '0.8.1']) {
      feed.manifest = { version, platforms: {} };
      assert.equal(await check(), null, version);
    }
  });

  await t.test('an update is offered with and without date and notes', async () => {
    feed.manifest = { version: '0.9.0', notes: 'Исправления', pub_date: '2025-03-05T10:00:00Z', platforms: platforms(`${feed.base}/pkg/a`, 'eA==') };
    const full = await check();
    assert.equal(typeof full.rid, 'number');
    assert.deepEqual({ ...full, rid: 0 }, { rid: 0, currentVersion: '0.8.2', version: '0.9.0', date: '2025-03-05T10:00:00Z', body: 'Исправления' });
    feed.manifest = { version: 'v0.10.0', platforms: platforms(`${feed.base}/pkg/a`, 'eA==') };
    const bare = await check();
    assert.notEqual(bare.rid, full.rid);
    assert.deepEqual({ ...bare, rid: 0 }, { rid: 0, currentVersion: '0.8.2', version: 'v0.10.0', date: null, body: null });
    assert.equal(feed.requests.at(-1).url, '/releases/latest.json');
  });

  await t.test('a manifest without our platform, a broken one and a failed fetch fail the check', async () => {
    feed.manifest = { version: '0.9.0', platforms: { 'darwin-aarch64': { url: 'https://x/y', signature: 'eA==' } } };
    let r = await call(host, 'check_app_update');
    assert.equal(r.ok, false);
    assert.match(r.error, /linux-x86_64/);
    feed.manifest = '<html>maintenance</html>';
    r = await call(host, 'check_app_update');
    assert.deepEqual(r, { ok: false, error: 'Сервер обновлений прислал неверное описание выпуска' });
    feed.manifest = { version: '0.9.0', platforms: {} };
    feed.manifestStatus = 503;
    r = await call(host, 'check_app_update');
    feed.manifestStatus = 200;
    assert.deepEqual(r, { ok: false, error: 'Сервер обновлений ответил 503 (сервер временно недоступен)' });
  });

  await t.test('a missing package fails with its status and changes nothing', async () => {
    feed.manifest = { version: '0.9.0', platforms: platforms(`${feed.base}/pkg/missing`, feed.sign(Buffer.from('x'))) };
    const { rid } = await check();
    const r = await installWithEvents(host, rid);
    assert.equal(r.ok, false);
    assert.equal(r.error, 'Пакет обновления не скачан: сервер ответил 404 (не найдено)');
    assert.equal(feed.requests.at(-1).accept, 'application/octet-stream');
    unchanged();
  });

  await t.test('10 MiB in many chunks: progress rises to the whole size; an altered package is refused', async (tt) => {
    const bytes = Buffer.alloc(10 * MiB, 7);
    const signature = feed.sign(bytes);
    bytes[5 * MiB] = 8;  // altered after signing
    offerPackage('big', bytes, signature, { piece: 32768 });
    const { rid } = await check();
    const r = await installWithEvents(host, rid);
    assert.equal(r.ok, false);
    assert.match(r.error, /Подпись пакета обновления не совпадает/);
    tt.diagnostic(`${r.got.length} progress events for 10 MiB`);
    assert.ok(r.got.length >= 5, `only ${r.got.length} progress events`);
    for (let i = 0; i < r.got.length; i++) {
      assert.equal(r.got[i].total, 10 * MiB);
      if (i > 0) assert.ok(r.got[i].downloaded > r.got[i - 1].downloaded, 'the count rises with every event');
    }
    assert.equal(r.got.at(-1).downloaded, 10 * MiB);
    unchanged();
  });

  await t.test('without Content-Length the total is null; a package signed by another key is refused', async () => {
    const bytes = Buffer.alloc(MiB, 3);
    offerPackage('chunked', bytes, feed.sign(bytes, { key: 'other' }), { contentLength: false });
    const { rid } = await check();
    const r = await installWithEvents(host, rid);
    assert.equal(r.ok, false);
    assert.match(r.error, /подписан другим ключом/);
    assert.ok(r.got.length > 0);
    assert.ok(r.got.every((e) => e.total === null));
    assert.equal(r.got.at(-1).downloaded, MiB);
    unchanged();
  });

  await t.test('a package address that is not HTTPS, a broken signature and an unknown handle are refused', async () => {
    feed.manifest = { version: '0.9.0', platforms: platforms('http://203.0.113.9/pkg', feed.sign(Buffer.from('x'))) };
    let r = await installWithEvents(host, (await check()).rid);
    assert.equal(r.ok, false);
    assert.match(r.error, /https/);
    offerPackage('cut', Buffer.from('abc'), feed.sign(Buffer.from('abc')).slice(0, 60));
    r = await installWithEvents(host, (await check()).rid);
    assert.equal(r.ok, false);
    assert.match(r.error, /повреждена/);
    r = await installWithEvents(host, 987654);
    assert.equal(r.ok, false);
    assert.match(r.error, /не найдено/);
    assert.equal(feed.requests.filter((q) => q.url === '/pkg/cut').length, 1);
    unchanged();
  });

  await t.test('a genuine package of another release offered as 0.9.0 is refused', async () => {
    // The manifest is not signed: only the signature's trusted comment says which release a
    // package is. An old release, signed by the maker, must not roll the program back.
    const cases = [
      { version: '0.8.1', error: 'Пакет обновления подписан как версия 0.8.1, а предложен как 0.9.0; пакет не установлен' },
      { version: '0.8.2', error: 'Пакет обновления подписан как версия 0.8.2, а предложен как 0.9.0; пакет не установлен' },
      { version: '0.9.5', error: 'Пакет обновления подписан как версия 0.9.5, а предложен как 0.9.0; пакет не установлен' },
      { trusted: 'kestrune update', error: 'Подпись пакета обновления не называет его версию (нет «version:» в доверенном комментарии); пакет не установлен' },
    ];
    for (const c of cases) {
      const old = executableOfVersion(c.version || '0.8.0');
      offerPackage(`old-${c.version || 'unnamed'}`, old, feed.sign(old, c));
      const r = await installWithEvents(host, (await check()).rid);
      assert.deepEqual({ ok: r.ok, error: r.error }, { ok: false, error: c.error }, c.version || c.trusted);
      unchanged();
    }
  });

  await t.test('a good update replaces the program; the new one starts and reports its version', async () => {
    const next = executableOfVersion('0.9.0');
    offerPackage('kestrune-0.9.0', next, feed.sign(next, { legacy: true }));
    const { rid } = await check();
    const r = await installWithEvents(host, rid);
    assert.ok(r.ok, r.error);
    assert.equal(r.answer, null);
    assert.equal(r.got.at(-1).downloaded, next.length);
    assert.equal(sha256(exe), sha256FromBytes(next));
    assert.equal(statSync(exe).mode & 0o777, 0o755);
    assert.equal(sha256(`${exe}.previous`), original, 'the replaced program is kept until the next start');
    assert.equal(execFileSync(exe, ['--version'], { encoding: 'utf8' }).trim(), 'Kestrune Desktop 0.9.0');

    // A second update in the same run replaces the same file, though the running program's
    // own file is now the kept one.
    const later = executableOfVersion('0.9.2');
    offerPackage('kestrune-0.9.2', later, feed.sign(later, { version: '0.9.2' }));
    feed.manifest.version = '0.9.2';
    const again = await installWithEvents(host, (await check()).rid);
    assert.ok(again.ok, again.error);
    assert.equal(execFileSync(exe, ['--version'], { encoding: 'utf8' }).trim(), 'Kestrune Desktop 0.9.2');
    assert.equal(sha256(`${exe}.previous`), sha256FromBytes(next));
    assert.deepEqual(folderNames(exe), ['config.json', 'kestrune', 'kestrune.previous']);
  });
});

test('a program the user may not replace stays; the verified package is kept with its command', async (t) => {
  const exe = copyOfExecutable(t);
  const original = sha256(exe);
  const host = await hostOn(exe, feed.env({ KESTRUNE_TEST_UPDATE_READONLY: '1' }));
  t.after(() => host.quit());
  const next = executableOfVersion('0.9.0');
  offerPackage('kestrune-0.9.0', next, feed.sign(next));
  const { value } = await call(host, 'check_app_update');
  const r = await installWithEvents(host, value.rid);
  const kept = path.join(host.home, 'Downloads', 'kestrune-0.9.0');
  assert.equal(r.ok, false);
  assert.equal(r.error, `Нет прав на замену установленной программы (${exe}). Проверенный пакет сохранён в ${kept}; `
    + `установите его командой: sudo install -m 755 '${kept}' '${exe}'`);
  assert.equal(sha256(kept), sha256FromBytes(next));
  assert.equal(sha256(exe), original);
  assert.deepEqual(folderNames(exe), ['config.json', 'kestrune']);
  // A package that fails its check is not kept there either.
  offerPackage('bad-0.9.0', Buffer.from('bad'), feed.sign(Buffer.from('bat')));
  const bad = await installWithEvents(host, (await call(host, 'check_app_update')).value.rid);
  assert.match(bad.error, /не совпадает/);
  assert.deepEqual(readdirSync(path.join(host.home, 'Downloads')), ['kestrune-0.9.0']);
});

test('an update server that is not HTTPS is refused before any request', async (t) => {
  const exe = copyOfExecutable(t);
  const original = sha256(exe);
  for (const endpoint of ['http://192.0.2.1:8080', 'ftp://127.0.0.1/feed']) {
    const host = await hostOn(exe, feed.env({ KESTRUNE_TEST_UPDATE_ENDPOINT: endpoint }));
    try {
      const r = await call(host, 'check_app_update');
      assert.equal(r.ok, false);
      assert.match(r.error, /должен быть защищённым \(https\)/);
    } finally {
      await host.quit();
    }
  }
  assert.equal(sha256(exe), original);
  assert.ok(!existsSync(`${exe}.previous`));
});

test('an update server that takes the connection and never answers: the check gives up with a text', async (t) => {
  const silent = await startSilentServer(t);
  const exe = copyOfExecutable(t);
  const host = await hostOn(exe, feed.env({ KESTRUNE_TEST_UPDATE_ENDPOINT: silent.url, KESTRUNE_TEST_UPDATE_CHECK_TIMEOUT_S: '1' }));
  t.after(() => host.quit());
  for (let attempt = 1; attempt <= 2; attempt++) {
    const r = await call(host, 'check_app_update');
    assert.deepEqual([r.ok, r.error], [false, 'Нет связи с сервером обновлений: сервер не ответил за 1 с'], `attempt ${attempt}`);
  }
  assert.equal(silent.connections(), 2);
});

test('every redirect keeps to the rule: plain http only to loopback, refused before connecting', async (t) => {
  // Another address on this machine stands for the outside world; it counts every connection.
  // 192.0.2.1 (a documentation network) is only ever named, never reached.
  const elsewhere = http.createServer((req, res) => res.end('{}'));
  let contacts = 0;
  elsewhere.on('connection', () => { contacts += 1; });
  await new Promise((r) => elsewhere.listen(0, '127.0.0.2', r));
  t.after(() => new Promise((r) => { elsewhere.closeAllConnections(); elsewhere.close(r); }));
  const other = `http://127.0.0.2:${elsewhere.address().port}`;
  const exe = copyOfExecutable(t);
  const original = sha256(exe);
  const host = await hostOn(exe, feed.env());
  t.after(() => host.quit());
  t.after(() => feed.redirects.clear());

  for (const target of [`${other}/releases/latest.json`, 'http://192.0.2.1/releases/latest.json']) {
    feed.redirects.set('/releases/latest.json', target);
    const r = await call(host, 'check_app_update');
    assert.deepEqual(r, { ok: false, error: `Адрес перенаправления должен быть защищённым (https): ${target}` });
  }
  feed.redirects.clear();

  const next = executableOfVersion('0.9.0');
  offerPackage('moved', next, feed.sign(next));
  feed.redirects.set('/pkg/moved', `${other}/pkg/moved`);
  const refused = await installWithEvents(host, (await call(host, 'check_app_update')).value.rid);
  assert.equal(refused.error, `Адрес перенаправления должен быть защищённым (https): ${other}/pkg/moved`);
  assert.equal(contacts, 0, 'the other address was never contacted');
  assert.equal(sha256(exe), original);

  // A redirect that keeps to the rule is followed.
  feed.redirects.set('/pkg/moved', `${feed.base}/pkg/moved-here`);
  feed.packages.set('/pkg/moved-here', { bytes: next });
  const moved = await installWithEvents(host, (await call(host, 'check_app_update')).value.rid);
  assert.ok(moved.ok, moved.error);
  assert.equal(sha256(exe), sha256FromBytes(next));
});

test('the about window in the real host: quiet check, progress to 100 %, refusal, installation', async (t) => {
  const exe = copyOfExecutable(t);
  const original = sha256(exe);
  const host = await hostOn(exe, feed.env());
  t.after(() => host.quit());
  const click = (id) => host.driver.findElement({ id }).click();
  const status = () => host.exec(`const s = document.getElementById('update-status');
    return [s.firstChild ? s.firstChild.textContent : '', document.getElementById('btn-check-update').textContent]`);
  const waitStatus = async (re) => {
    for (let i = 0; i < 400; i++) {
      const s = await status();
      if (re.test(s[0])) return s;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.fail(`status stayed ${JSON.stringify(await status())}`);
  };
  await host.exec(`localStorage.setItem('qvl-onboarding-done', '1'); document.getElementById('onboarding')?.remove();`);

  const bytes = Buffer.alloc(10 * MiB, 5);
  const signature = feed.sign(bytes);
  bytes[0] = 6;  // altered after signing
  offerPackage('ui-big', bytes, signature, { piece: 32768 });
  feed.manifest.pub_date = '2025-03-05T10:00:00Z';
  feed.manifest.notes = 'Исправления';
  const checks = feed.requests.filter((q) => q.url === '/releases/latest.json').length;
  await click('btn-about');
  assert.deepEqual(await waitStatus(/^⬆/), ['⬆ Доступна версия 0.9.0 от 05.03.2025. Исправления', '⬇ Установить 0.9.0']);
  assert.equal(feed.requests.filter((q) => q.url === '/releases/latest.json').length, checks + 1, 'one quiet check');

  // Every text the progress line shows, in order.
  await host.exec(`window.__progressTexts = [];
    new MutationObserver(() => {
      const el = document.getElementById('update-progress-text');
      if (el && window.__progressTexts.at(-1) !== el.textContent) window.__progressTexts.push(el.textContent);
    }).observe(document.getElementById('update-status'), { subtree: true, childList: true, characterData: true });`);
  await click('btn-check-update');
  await click('modal-dialog-ok');
  assert.match((await waitStatus(/^✗/))[0], /^✗ Подпись пакета обновления не совпадает/);
  assert.equal((await status())[1], '🔄 Проверить обновление', 'the refused offer is forgotten: the button checks again');
  const texts = await host.exec('return window.__progressTexts');
  t.diagnostic(`${texts.length} progress texts shown`);
  assert.ok(texts.length >= 3, JSON.stringify(texts));
  const percents = texts.map((x) => Number(x.split('%')[0]));
  assert.deepEqual([...percents].sort((a, b) => a - b), percents, 'the percentage only rises');
  assert.equal(texts.at(-1), '100% (10.0 / 10.0 МБ)');
  assert.equal(sha256(exe), original);

  const next = executableOfVersion('0.9.1');
  offerPackage('ui-good', next, feed.sign(next, { version: '0.9.1' }));
  feed.manifest.version = '0.9.1';
  const before = feed.requests.filter((q) => q.url === '/releases/latest.json').length;
  await click('btn-check-update');
  await waitStatus(/^⬆ Доступна версия 0\.9\.1$/);
  assert.equal(feed.requests.filter((q) => q.url === '/releases/latest.json').length, before + 1, 'the button checked');
  await click('btn-check-update');
  await click('modal-dialog-ok');
  assert.deepEqual(await waitStatus(/^✓/), ['✓ Обновление установлено. Если приложение не перезапустилось само, запустите его снова.', '🔄 Проверить обновление']);
  assert.equal(execFileSync(exe, ['--version'], { encoding: 'utf8' }).trim(), 'Kestrune Desktop 0.9.1');
});
