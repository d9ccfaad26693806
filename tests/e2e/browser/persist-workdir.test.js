// The working folder and the state file with a stand-in host (the real host has its own
// tests): folders, the settings block and its button, the newer of the file and local
// storage restored, the file written with local storage, an unreadable or newer file
// ignored and kept; without a host none of it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startPersistProbe, waitStartup, fakeHost, recordToasts, toastsShown, dataSummary } from './persist-probe.js';

const browser = useBrowser();

const SUBFOLDERS = ['waypoints', 'tracks', 'routes', 'maps', 'gpx', 'backup'];
const doc = (names, extra = {}) => ({
  version: 1,
  waypointSets: [{ id: 1, name: 'Набор 1', visible: true }],
  activeSetId: 1,
  waypoints: names.map((name, i) => ({ lat: 55.7 + i / 100, lng: 37.6, name, num: i + 1, setId: 1 })),
  ...extra,
});

async function openSettingsPath(page) {
  await page.click('#btn-settings');
  return page.textContent('#setting-workdir-path');
}

// The toasts of one press, once it is answered: by a toast, or by the opener's answer
// (after which the page shows nothing).
async function pressOpenFolder(page) {
  await recordToasts(page);
  const answers = await page.evaluate(() => window.__openerAnswers || 0);
  await page.click('#settings-open-workdir');
  await page.waitForFunction((n) => window.__toasts.length > 0 || (window.__openerAnswers || 0) > n, answers);
  return toastsShown(page);
}

test('the working folder: created with its six subfolders, shown and opened', async (t) => {
  const host = fakeHost({ documents: '/home/tester/Документы/' });
  const app = await startPersistProbe(browser, t, { host });
  const { page } = app;
  await waitStartup(page);
  assert.equal(host.workDir, '/home/tester/Документы/Kestrune');
  for (const name of SUBFOLDERS) assert.ok(host.dirs.has(`${host.workDir}/${name}`), name);
  assert.equal(await page.evaluate(() => window.__persistProbe.store.appDataPath), host.workDir, 'no doubled separator');
  assert.equal(await openSettingsPath(page), host.workDir);
  assert.deepEqual(await pressOpenFolder(page), []);
  assert.deepEqual(host.opened, [host.workDir]);
  assert.deepEqual(app.errors, []);
});

test('opening the folder: the opener missing or failing, the folder never set up', async (t) => {
  const cases = [
    [{ opener: 'missing' }, 'Плагин opener недоступен', '/home/tester/Documents/Kestrune'],
    [{ opener: 'fail' }, 'Не удалось открыть папку', '/home/tester/Documents/Kestrune'],
    [{ documentDir: 'fail' }, 'Папка недоступна', 'Не инициализирована'],
    [null, 'Папка недоступна', 'Не инициализирована'],
  ];
  for (const [options, toast, shown] of cases) {
    await t.test(JSON.stringify(options), async (tt) => {
      const host = options && fakeHost(options);
      const app = await startPersistProbe(browser, tt, { host });
      await waitStartup(app.page);
      assert.equal(await openSettingsPath(app.page), shown);
      assert.deepEqual(await pressOpenFolder(app.page), [toast]);
      if (options?.documentDir === 'fail') assert.ok(app.warnings.some((w) => w.startsWith('Cannot init working directory:')), app.warnings.join('\n'));
    });
  }
});

// A stored document with its save stamp (seq null: written before stamps existed).
const stamped = (names, seq, at = '2024-05-01T10:00:00.000Z') => {
  const d = doc(names);
  return seq === null ? d : { version: 1, saveSeq: seq, savedAt: at, ...d };
};

test('at start the newer of the state file and local storage is restored, once', async (t) => {
  const cases = [
    ['local storage saved later', stamped(['из файла'], 5), stamped(['из хранилища'], 7), 'из хранилища'],
    ['the file saved later', stamped(['из файла'], 7), stamped(['из хранилища'], 5), 'из файла'],
    ['the same save in both', stamped(['из файла'], 6), stamped(['из хранилища'], 6), 'из файла'],
    ['same number, later time', stamped(['из файла'], 6), stamped(['из хранилища'], 6, '2024-05-01T10:00:01.000Z'), 'из хранилища'],
    ['a file without stamp is older', stamped(['из файла'], null), stamped(['из хранилища'], 1), 'из хранилища'],
    ['local storage without stamp is older', stamped(['из файла'], 1), stamped(['из хранилища'], null), 'из файла'],
    ['neither stamped: the file', stamped(['из файла'], null), stamped(['из хранилища'], null), 'из файла'],
  ];
  for (const [name, fileDoc, localDoc, restored] of cases) {
    await t.test(name, async (tt) => {
      const host = fakeHost();
      host.dirs.add(host.workDir);
      host.files.set(host.stateFile, JSON.stringify(fileDoc, null, 2));
      const app = await startPersistProbe(browser, tt, { host, storage: { 'qvl-state': localDoc } });
      await waitStartup(app.page);
      assert.deepEqual((await dataSummary(app.page)).waypoints.map((w) => w.name), [restored]);
      const logs = app.warnings.concat(await app.page.evaluate(() => document.getElementById('toast').textContent));
      assert.equal(logs.includes('✓ Сессия восстановлена'), restored === 'из файла', 'the toast tells a restore from the file');
      // The next save is newer than both stored documents.
      await app.page.evaluate(() => window.__persistProbe.addWaypoint({ lat: 1, lng: 2 }, 'новая'));
      assert.equal(await app.page.evaluate(() => window.__persistProbe.saveState()), true);
      const local = JSON.parse(await app.page.evaluate(() => localStorage.getItem('qvl-state')));
      assert.equal(local.saveSeq, Math.max(fileDoc.saveSeq || 0, localDoc.saveSeq || 0) + 1);
    });
  }
});

test('a reload while the file write is still under way restores the newer local storage', async (t) => {
  const host = fakeHost();
  const app = await startPersistProbe(browser, t, { host });
  const { page } = app;
  await waitStartup(page);
  await page.evaluate(async () => {
    const p = window.__persistProbe;
    p.addWaypoint({ lat: 55.7, lng: 37.6 }, 'КП1');
    await p.saveState();
    await p.saveStateToFile();
  });
  assert.deepEqual(JSON.parse(host.files.get(host.stateFile)).waypoints.map((w) => w.name), ['КП1']);
  // The next edit reaches local storage when the page goes away; the file write never lands.
  await page.evaluate(() => window.__persistProbe.addWaypoint({ lat: 55.71, lng: 37.61 }, 'КП2'));
  host.options.stallWrites = true;
  await page.reload();
  host.options.stallWrites = false;
  await app.waitReady();
  await waitStartup(page);
  assert.deepEqual((await dataSummary(page)).waypoints.map((w) => w.name), ['КП1', 'КП2']);
  // Restored once: the map holds each waypoint once, and the next tick writes the newer state to the file.
  await page.evaluate(() => window.__persistProbe.saveState({ force: true }));
  await page.evaluate(() => window.__persistProbe.pendingFileWrite());
  assert.deepEqual(JSON.parse(host.files.get(host.stateFile)).waypoints.map((w) => w.name), ['КП1', 'КП2']);
});

test('every write of local storage writes the state file with the same stamp', async (t) => {
  const host = fakeHost();
  const app = await startPersistProbe(browser, t, { host });
  await waitStartup(app.page);
  const local = await app.page.evaluate(async () => {
    const p = window.__persistProbe;
    p.addWaypoint({ lat: 55.7, lng: 37.6 }, 'до сбоя');
    await p.saveState();
    await p.pendingFileWrite();
    return JSON.parse(localStorage.getItem('qvl-state'));
  });
  // Killed now, both places hold this state: whichever is read at the next start.
  const file = JSON.parse(host.files.get(host.stateFile));
  assert.deepEqual(file.waypoints.map((w) => w.name), ['до сбоя']);
  assert.deepEqual([file.saveSeq, file.savedAt], [local.saveSeq, local.savedAt]);
  const unchanged = await app.page.evaluate(() => window.__persistProbe.saveState());
  assert.equal(unchanged, false, 'an unchanged state writes neither');
});

test('a state file of a newer version, a damaged one, or one that is missing: local storage is used', async (t) => {
  const cases = [
    ['newer', JSON.stringify({ ...doc(['из будущего']), version: 2 }), /version/, true],
    ['damaged', '{"version":1,"waypoints":[{"lat":', /JSON|Unexpected|Expected/, true],
    ['missing', null, null, false],
  ];
  for (const [name, text, logged, kept] of cases) {
    await t.test(name, async (tt) => {
      const host = fakeHost();
      if (text !== null) {
        host.dirs.add(host.workDir);
        host.files.set(host.stateFile, text);
      }
      const app = await startPersistProbe(browser, tt, { host, storage: { 'qvl-state': doc(['из хранилища']) } });
      await waitStartup(app.page);
      assert.deepEqual((await dataSummary(app.page)).waypoints.map((w) => w.name), ['из хранилища']);
      assert.notEqual(await app.page.textContent('#toast'), '✓ Сессия восстановлена');
      if (logged) assert.ok(app.warnings.some((w) => w.startsWith('Load state from file failed:') && logged.test(w)), app.warnings.join('\n'));
      // The file that was not restored is kept in "backup" before any save overwrites it.
      const copies = [...host.files.keys()].filter((p) => p.startsWith(`${host.workDir}/backup/session-`));
      assert.equal(copies.length, kept ? 1 : 0);
      if (kept) assert.equal(host.files.get(copies[0]), text);
    });
  }
});

test('a damaged state file and nothing else: kept in backup, the user told, never overwritten by the empty map', async (t) => {
  const text = '{"version":1,"saveSeq":4,"savedAt":"2024-05-01T10:00:00.000Z","waypoints":[{"lat":';
  const host = fakeHost();
  host.dirs.add(host.workDir);
  host.files.set(host.stateFile, text);
  const app = await startPersistProbe(browser, t, { host });
  await waitStartup(app.page);
  assert.equal(await app.page.textContent('#toast'), '⚠ Сохранённую сессию не удалось прочитать, копия сохранена в папке backup');
  const copies = [...host.files.keys()].filter((p) => p.startsWith(`${host.workDir}/backup/session-not-json-`));
  assert.deepEqual(copies.map((p) => host.files.get(p)), [text]);
  const wrote = await app.page.evaluate(async () => {
    const p = window.__persistProbe;
    return [await p.saveStateToFile(), await p.saveState(), await p.saveOnClose()];
  });
  assert.deepEqual(wrote.slice(0, 2), [false, false]);
  assert.equal(host.files.get(host.stateFile), text, 'the empty map did not replace it');
  // Work added after that is saved, newer than the damaged document.
  await app.page.evaluate(() => window.__persistProbe.addWaypoint({ lat: 55.7, lng: 37.6 }, 'новая'));
  await app.page.evaluate(() => window.__persistProbe.saveOnClose());
  const file = JSON.parse(host.files.get(host.stateFile));
  assert.deepEqual([file.waypoints.map((w) => w.name), file.saveSeq], [['новая'], 5]);
});

test('a state file whose writing fails is logged and the page goes on', async (t) => {
  const host = fakeHost({ failWrites: true });
  const app = await startPersistProbe(browser, t, { host });
  await waitStartup(app.page);
  const wrote = await app.page.evaluate(async () => {
    const p = window.__persistProbe;
    p.addWaypoint({ lat: 55.7, lng: 37.6 });
    return [await p.saveStateToFile(), await p.saveState()];
  });
  assert.deepEqual(wrote, [false, true], 'local storage is written all the same');
  assert.ok(app.warnings.some((w) => w.startsWith('Auto-save to file failed:')), app.warnings.join('\n'));
  assert.deepEqual(app.errors, []);
});
