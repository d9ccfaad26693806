// The save timers under a fake clock: local storage every 30 s and the state file with
// it (inside a host), the 60 s file timer for a file write that did not land, nothing
// written again while nothing changed, the first change always written; closing the
// window writes both at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startPersistProbe, waitStartup, fakeHost, closeWindow } from './persist-probe.js';

const browser = useBrowser();

// Counts the page's writes of "qvl-state" from now on.
async function countStateWrites(page) {
  await page.evaluate(() => {
    window.__stateWrites = 0;
    const original = Storage.prototype.setItem;
    Storage.prototype.setItem = function setItem(key, value) {
      if (key === 'qvl-state') window.__stateWrites += 1;
      return original.call(this, key, value);
    };
  });
  return () => page.evaluate(() => window.__stateWrites);
}

const storedWaypoints = async (page) => {
  const text = await page.evaluate(() => localStorage.getItem('qvl-state'));
  return text === null ? null : JSON.parse(text).waypoints.map((w) => w.name);
};
const addWaypoint = (page, name) => page.evaluate((n) => window.__persistProbe.addWaypoint({ lat: 55.7, lng: 37.6 }, n), name);

// Stops the page's clock a moment from its present (however long the start-up took). On a
// loaded machine that moment may have passed before the pause arrives: then aim further ahead.
async function pauseSoon(page) {
  for (const ahead of [200, 1000, 3000]) {
    try {
      await page.clock.pauseAt(await page.evaluate((ms) => Date.now() + ms, ahead));
      return;
    } catch (e) {
      if (!/fast-forward to the past/.test(e.message)) throw e;
    }
  }
  throw new Error('could not pause the page clock ahead of its present');
}

// Steps the paused clock a second at a time until `count` grows: the timer's tick.
async function runToTick(page, count, periodMs) {
  const start = await count();
  for (let ms = 0; ms <= periodMs; ms += 1000) {
    if (await count() > start) return;
    await page.clock.runFor(1000);
  }
  throw new Error('no tick within one period');
}

test('local storage: written every 30 s when the state changed, skipped when it did not', async (t) => {
  const app = await startPersistProbe(browser, t, { clock: { time: '2024-05-01T10:00:00+03:00' } });
  const { page } = app;
  await waitStartup(page);
  await pauseSoon(page);
  const writes = await countStateWrites(page);
  await runToTick(page, writes, 30000); // the first tick writes the empty state

  await addWaypoint(page, 'первая');
  await page.clock.runFor(29000);
  assert.equal(await writes(), 1, 'nothing between two ticks');
  await page.clock.runFor(1000);
  assert.equal(await writes(), 2, 'the first write after a change is never skipped');
  assert.deepEqual(await storedWaypoints(page), ['первая']);

  await page.clock.runFor(120000);
  assert.equal(await writes(), 2, 'an unchanged state is not written again');

  // A change that only moves the map is a change too.
  await page.evaluate(() => window.__persistProbe.store.map.setView([50, 30], 8));
  await page.clock.runFor(30000);
  assert.equal(await writes(), 3);
  assert.deepEqual(app.errors, []);
});

test('the state file: written with local storage, with its stamp, indented, only when changed', async (t) => {
  const host = fakeHost();
  const app = await startPersistProbe(browser, t, { host, clock: { time: '2024-05-01T10:00:00+03:00' } });
  const { page } = app;
  await waitStartup(page);
  await pauseSoon(page);
  const fileWrites = async () => {
    await page.evaluate(() => window.__persistProbe.pendingFileWrite());
    return host.writes.filter((p) => p === host.stateFile).length;
  };
  const localWrites = await countStateWrites(page);
  await runToTick(page, fileWrites, 30000);
  assert.deepEqual([await fileWrites(), await localWrites()], [1, 1], 'the first tick writes both places');

  await addWaypoint(page, 'КП1');
  await page.clock.runFor(29000);
  assert.equal(await fileWrites(), 1, 'nothing between two ticks');
  await page.clock.runFor(1000);
  assert.deepEqual([await fileWrites(), await localWrites()], [2, 2]);
  const text = host.files.get(host.stateFile);
  assert.match(text, /^\{\n {2}"version": 1,\n {2}"saveSeq": \d+,\n {2}"savedAt": "[^"]+",\n {2}"map": \{/);
  const file = JSON.parse(text);
  const local = JSON.parse(await page.evaluate(() => localStorage.getItem('qvl-state')));
  assert.deepEqual(file.waypoints.map((w) => w.name), ['КП1']);
  assert.deepEqual([local.saveSeq, local.savedAt], [file.saveSeq, file.savedAt], 'one stamp for one state');

  await page.clock.runFor(180000);
  assert.deepEqual([await fileWrites(), await localWrites()], [2, 2], 'an unchanged state is not written again');
  await addWaypoint(page, 'КП2');
  await page.clock.runFor(30000);
  assert.equal(await fileWrites(), 3);
  const again = JSON.parse(host.files.get(host.stateFile));
  assert.deepEqual(again.waypoints.map((w) => w.name), ['КП1', 'КП2']);
  assert.ok(again.saveSeq > file.saveSeq, 'a changed state takes the next number');
});

test('closing the window writes local storage and the state file at once', async (t) => {
  const host = fakeHost();
  const app = await startPersistProbe(browser, t, { host, clock: { time: '2024-05-01T10:00:00+03:00' } });
  const { page } = app;
  await waitStartup(page);
  await pauseSoon(page);
  await addWaypoint(page, 'перед закрытием');
  await closeWindow(page);
  assert.deepEqual(JSON.parse(host.files.get(host.stateFile)).waypoints.map((w) => w.name), ['перед закрытием']);
  assert.deepEqual(await storedWaypoints(page), ['перед закрытием']);
});

test('nothing is written before the start-up restore has settled', async (t) => {
  const stored = { version: 1, waypoints: [{ lat: 55.7, lng: 37.6, name: 'сохранённая', num: 1 }] };
  const host = fakeHost();
  let release;
  const gate = new Promise((r) => { release = r; });
  const original = host.handle;
  // The documents folder answers late: the restore waits, and so must every save.
  host.handle = async (op, args) => { if (op === 'documentDir') await gate; return original(op, args); };
  const app = await startPersistProbe(browser, t, { host, storage: { 'qvl-state': stored } });
  const { page } = app;
  const early = await page.evaluate(async () => {
    const p = window.__persistProbe;
    const r = [await p.saveState({ force: true }), await p.saveStateToFile({ force: true })];
    await window.__fakeHostClose();
    return r;
  });
  assert.deepEqual(early, [false, false]);
  assert.deepEqual(await storedWaypoints(page), ['сохранённая'], 'the stored work was not overwritten by the empty map');
  release();
  await waitStartup(page);
  assert.equal(await page.evaluate(() => window.__persistProbe.store.waypoints.length), 1);
  assert.equal(await page.evaluate(() => window.__persistProbe.saveState({ force: true })), true);
});

test('the 60 s timer writes the state file when a write with local storage did not land', async (t) => {
  const host = fakeHost({ failWrites: true });
  const app = await startPersistProbe(browser, t, { host, clock: { time: '2024-05-01T10:00:00+03:00' } });
  const { page } = app;
  await waitStartup(page);
  await pauseSoon(page);
  await addWaypoint(page, 'КП1');
  const fileWrites = async () => {
    await page.evaluate(() => window.__persistProbe.pendingFileWrite());
    return host.writes.filter((p) => p === host.stateFile).length;
  };
  const localWrites = await countStateWrites(page);
  await runToTick(page, localWrites, 30000);
  assert.equal(await fileWrites(), 0, 'the host refused the write');
  host.options.failWrites = false;
  await runToTick(page, fileWrites, 60000);
  assert.deepEqual(JSON.parse(host.files.get(host.stateFile)).waypoints.map((w) => w.name), ['КП1']);
});
