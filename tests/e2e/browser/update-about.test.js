// The about window's update check in a real browser: the browser-mode release check against a
// loopback releases interface, and the host-mode flow against a stand-in command channel that
// the test answers step by step (the real host's commands have their own tests).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startProbe } from './frame-probe.js';
import { startSilentServer } from '../../silent-server.js';

const browser = useBrowser();
const { startPage } = browser;
const MiB = 1048576;
const storage = { 'qvl-onboarding-done': '1' };

const statusOf = (page) => page.evaluate(() => {
  const s = document.getElementById('update-status');
  const b = document.getElementById('btn-check-update');
  return { text: s.firstChild ? s.firstChild.textContent : '', color: getComputedStyle(s).color, button: b.textContent, disabled: b.disabled };
});
const waitStatus = (page, re) => page.waitForFunction((src) => {
  const s = document.getElementById('update-status');
  return s.firstChild && new RegExp(src).test(s.firstChild.textContent) && !document.getElementById('btn-check-update').disabled;
}, re.source, { timeout: 10000 });

// A command channel and event service that record calls and wait for the test's answers.
function fakeHost() {
  window.__fake = { calls: [], answers: [], listeners: new Set() };
  const f = window.__fake;
  window.__KESTRUNE_IPC__ = (cmd, args) => new Promise((resolve, reject) => {
    f.calls.push({ cmd, args });
    f.answers.push({ cmd, resolve, reject });
  });
  window.__KESTRUNE__ = {
    event: {
      listen: async (name, handler) => {
        const entry = { name, handler };
        f.listeners.add(entry);
        return () => f.listeners.delete(entry);
      },
    },
  };
  f.answer = (value) => f.answers.shift().resolve(value);
  f.fail = (text) => f.answers.shift().reject(new Error(text));
  f.emit = (payload) => { for (const l of f.listeners) if (l.name === 'update-progress') l.handler({ event: l.name, payload }); };
}

test('browser mode without a configured repository offers no check', async (t) => {
  const app = await startPage(t, { storage });
  await app.page.click('#btn-about');
  const hidden = await app.page.evaluate(() => document.getElementById('btn-check-update').hidden);
  assert.equal(hidden, true);
  assert.equal(app.tileServer.requests.filter((r) => r.path.includes('/releases/')).length, 0);
});

test('browser mode asks the releases interface and tells newer, equal, older and failure apart', async (t) => {
  const app = await startPage(t, { storage, config: { releasesRepo: 'kestrune/desktop', releasesApi: 'https://api.github.com' } });
  let release = null;
  app.tileServer.answer('/api.github.com/repos/kestrune/desktop/releases/latest', () => release);
  const cases = [
    [{ status: 200, body: { tag_name: 'v0.9.0', published_at: '2025-03-05T10:00:00Z', assets: [{ name: 'k.deb' }, { name: 'k.AppImage' }] } },
      '⬆ Доступна версия 0.9.0 от 05.03.2025 (k.AppImage)', 'rgb(223, 223, 74)'],
    [{ status: 200, body: { name: '0.8.2', assets: [] } }, '✓ У вас актуальная версия 0.8.2', 'rgb(74, 223, 122)'],
    [{ status: 200, body: { tag_name: 'v0.8.1', published_at: '2024-12-31T12:00:00Z' } },
      'ℹ Установлена версия 0.8.2, она новее опубликованной 0.8.1 от 31.12.2024', 'rgb(126, 200, 255)'],
    [{ status: 404, body: { message: 'Not Found' } }, '✗ Нет ответа', 'rgb(223, 122, 74)'],
  ];
  await app.page.click('#btn-about');
  for (const [answer, text, color] of cases) {
    release = answer;
    await app.page.click('#btn-check-update');
    await waitStatus(app.page, new RegExp(`^${text.replace(/[.()]/g, '\\$&')}$`));
    const s = await statusOf(app.page);
    assert.equal(s.text, text);
    assert.equal(s.color, color);
    assert.equal(s.button, '🔄 Проверить обновление', 'nothing can be installed from a browser');
  }
  assert.deepEqual(app.externalRequests, []);
});

test('browser mode: a releases interface that never answers is given up on, and the button asks again', async (t) => {
  const silent = await startSilentServer(t);
  const app = await startProbe(browser, t, { storage, config: { releasesRepo: 'kestrune/desktop', releasesApi: silent.url } });
  await app.page.waitForFunction(() => window.__frameProbe);
  await app.page.evaluate(() => { window.__frameProbe.UPDATE_TIMEOUTS.checkMs = 1000; });
  for (const open of ['#btn-about', '#btn-check-update']) {
    const reached = silent.connections();
    await app.page.click(open);
    await app.page.waitForFunction(() => document.getElementById('btn-check-update').disabled);
    await waitStatus(app.page, /^✗ Сервер релизов не ответил за 1 с$/);
    const s = await statusOf(app.page);
    assert.deepEqual([s.button, s.disabled, s.color], ['🔄 Проверить обновление', false, 'rgb(223, 122, 74)'], open);
    assert.ok(silent.connections() > reached, `${open}: the check reached the server`);
  }
});

test('host mode: one check for two openings, cancel keeps the update, progress to 100 %, a failure checks again', async (t) => {
  const app = await startPage(t, { storage, beforeLoad: (a) => a.page.addInitScript(fakeHost) });
  const page = app.page;
  const calls = () => page.evaluate(() => window.__fake.calls.map((c) => c.cmd));

  await t.test('opening the about window twice while a check runs starts one check', async () => {
    await page.click('#btn-about');
    await page.click('#modal-about .modal-close');
    await page.click('#btn-about');
    assert.equal(await page.evaluate(() => document.getElementById('modal-about').classList.contains('open')), true);
    assert.deepEqual(await calls(), ['check_app_update']);
    const s = await statusOf(page);
    assert.equal(s.text, 'Проверяем обновления...');
    assert.deepEqual([s.button, s.disabled], ['⏳ Проверяем...', true]);
    await page.evaluate(() => window.__fake.answer({ rid: 7, currentVersion: '0.8.2', version: 'v0.9.0', date: null, body: null }));
    await waitStatus(page, /^⬆ Доступна версия 0\.9\.0$/);
    assert.equal((await statusOf(page)).button, '⬇ Установить 0.9.0');
  });

  await t.test('cancelling the question leaves the update pending', async () => {
    await page.click('#btn-check-update');
    await page.waitForSelector('#modal-dialog.open, #modal-dialog .open, .modal-overlay.open #modal-dialog-ok', { timeout: 5000 });
    assert.equal(await page.textContent('#modal-dialog-message'), 'Установить обновление 0.9.0?');
    await page.click('#modal-dialog-cancel');
    assert.deepEqual(await calls(), ['check_app_update']);
    const s = await statusOf(page);
    assert.deepEqual([s.text, s.button, s.disabled], ['⬆ Доступна версия 0.9.0', '⬇ Установить 0.9.0', false]);
  });

  await t.test('a download without a size stands at half; with a size it rises to 100 % (10.0 / 10.0 МБ)', async () => {
    await page.click('#btn-check-update');
    await page.click('#modal-dialog-ok');
    await page.waitForFunction(() => window.__fake.calls.length === 2);
    assert.deepEqual((await page.evaluate(() => window.__fake.calls[1])), { cmd: 'install_app_update', args: { rid: 7 } });
    const bar = () => page.evaluate(() => [document.getElementById('update-progress-bar').style.width,
      document.getElementById('update-progress-text').textContent, document.getElementById('btn-check-update').textContent]);
    assert.deepEqual(await bar(), ['0%', '0%', '⏳ Скачиваем...']);
    await page.evaluate(() => window.__fake.emit({ downloaded: 1048576, total: null }));
    assert.deepEqual((await bar()).slice(0, 2), ['50%', '1.0 МБ']);
    const seen = [];
    for (let got = 0; got <= 10 * MiB; got += MiB) {
      await page.evaluate(([d, tot]) => window.__fake.emit({ downloaded: d, total: tot }), [got, 10 * MiB]);
      seen.push((await bar())[1]);
    }
    assert.equal(seen[0], '0% (0.0 / 10.0 МБ)');
    assert.equal(seen[5], '50% (5.0 / 10.0 МБ)');
    assert.equal(seen.at(-1), '100% (10.0 / 10.0 МБ)');
    assert.equal((await bar())[0], '100%');
    const look = await page.evaluate(() => {
      const fill = getComputedStyle(document.getElementById('update-progress-bar'));
      const track = getComputedStyle(document.getElementById('update-progress-bar').parentElement);
      return [track.height, track.borderRadius, track.backgroundColor, fill.backgroundColor, fill.transitionDuration,
        getComputedStyle(document.getElementById('update-progress-text')).fontSize];
    });
    assert.deepEqual(look, ['8px', '4px', 'rgb(26, 42, 58)', 'rgb(74, 138, 223)', '0.3s', '10px']);
    await app.screenshot('update-progress');
    await page.evaluate(() => window.__fake.fail('Пакет обновления не скачан: сервер ответил 404 (не найдено)'));
    await waitStatus(page, /^✗ /);
    const s = await statusOf(page);
    // The offer that failed is forgotten: the button checks again.
    assert.deepEqual([s.text, s.button, s.disabled], ['✗ Пакет обновления не скачан: сервер ответил 404 (не найдено)', '🔄 Проверить обновление', false]);
    assert.equal(await page.evaluate(() => window.__fake.listeners.size), 0, 'listening stopped');
    await page.click('#btn-check-update');
    assert.deepEqual((await calls()).slice(2), ['check_app_update']);
    await page.evaluate(() => window.__fake.answer({ rid: 8, currentVersion: '0.8.2', version: '0.9.0', date: null, body: null }));
    await waitStatus(page, /^⬆ Доступна версия 0\.9\.0$/);
  });

  await t.test('a successful installation is reported and forgets the update', async () => {
    await page.click('#btn-check-update');
    await page.click('#modal-dialog-ok');
    await page.waitForFunction(() => window.__fake.calls.length === 4);
    assert.deepEqual((await page.evaluate(() => window.__fake.calls[3])), { cmd: 'install_app_update', args: { rid: 8 } });
    await page.evaluate(() => window.__fake.answer(null));
    await waitStatus(page, /^✓ Обновление установлено/);
    const s = await statusOf(page);
    assert.equal(s.text, '✓ Обновление установлено. Если приложение не перезапустилось само, запустите его снова.');
    assert.equal(s.button, '🔄 Проверить обновление');
  });
});
