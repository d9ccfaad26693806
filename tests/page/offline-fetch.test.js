// The download's workers, its per-request time-out, its progress figures and the
// package's stored zooms.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fetchTileBytes, hostTileFetch, runWorkers, progressFigures, DownloadAborted } from '../../page/offline/tile-fetch.js';
import { storedZoom, infoRow } from '../../page/offline/tile-package.js';
import { progressText, savedCounts } from '../../page/offline/progress-text.js';
import { parseRefreshDays, staleBefore } from '../../page/offline/refresh-choice.js';

test('four workers share one cursor: every task once, at most four at a time, none after an abort', async () => {
  const tasks = Array.from({ length: 23 }, (_, i) => i);
  const seen = [];
  let running = 0;
  let most = 0;
  await runWorkers(4, tasks, null, async (task) => {
    running++;
    most = Math.max(most, running);
    await new Promise((r) => setTimeout(r, task % 3));
    seen.push(task);
    running--;
  });
  assert.deepEqual(seen.sort((a, b) => a - b), tasks);
  assert.equal(most, 4);

  const ctl = new AbortController();
  const taken = [];
  await runWorkers(4, tasks, ctl.signal, async (task) => {
    taken.push(task);
    if (task === 5) ctl.abort();
    await null;
  });
  assert.ok(taken.length <= 9, `taken after the abort: ${taken}`);
});

test('the workers take positions from a generator as they go: never more than four ahead of the finished ones', async () => {
  let made = 0;
  let finished = 0;
  let ahead = 0;
  function* positions() { for (let i = 0; i < 50; i++) { made++; ahead = Math.max(ahead, made - finished); yield i; } }
  const seen = [];
  await runWorkers(4, positions(), null, async (task) => {
    await new Promise((r) => setTimeout(r, task % 3));
    seen.push(task);
    finished++;
  });
  assert.deepEqual(seen.sort((a, b) => a - b), Array.from({ length: 50 }, (_, i) => i));
  assert.equal(ahead, 4);
});

test('a tile request: bytes on success, status otherwise, the time-out a failure, the abort its own', async () => {
  const answering = (status) => async () => ({ ok: status === 200, status, arrayBuffer: async () => new Uint8Array([1, 2]).buffer });
  assert.deepEqual(await fetchTileBytes('u', null, { fetchImpl: answering(200) }), { ok: true, status: 200, bytes: new Uint8Array([1, 2]) });
  assert.deepEqual(await fetchTileBytes('u', null, { fetchImpl: answering(404) }), { ok: false, status: 404, bytes: null });
  // Never answers unless its signal aborts.
  const hanging = (url, { signal }) => new Promise((_, reject) => signal.addEventListener('abort', () => reject(new Error('aborted'))));
  await assert.rejects(fetchTileBytes('u', null, { fetchImpl: hanging, timeoutMs: 20 }), /Нет ответа за/);
  const ctl = new AbortController();
  const pending = fetchTileBytes('u', ctl.signal, { fetchImpl: hanging, timeoutMs: 60000 });
  ctl.abort();
  await assert.rejects(pending, DownloadAborted);
  await assert.rejects(fetchTileBytes('u', ctl.signal, { fetchImpl: answering(200) }), DownloadAborted);
});

// The host's fetch cannot be called off: the time-out and the abort still end the request
// on the page at once, and its late answer is dropped.
test('a tile through the host: bytes and status as from fetch, the time-out and the abort despite a host that never answers', async () => {
  const host = (status) => ({ fetch: async () => ({ status, contentType: 'image/png', bytes: new Uint8Array([7]) }) });
  assert.deepEqual(await fetchTileBytes('u', null, { fetchImpl: hostTileFetch(host(200)) }), { ok: true, status: 200, bytes: new Uint8Array([7]) });
  assert.deepEqual(await fetchTileBytes('u', null, { fetchImpl: hostTileFetch(host(503)) }), { ok: false, status: 503, bytes: null });
  const silent = hostTileFetch({ fetch: () => new Promise(() => {}) });
  await assert.rejects(fetchTileBytes('u', null, { fetchImpl: silent, timeoutMs: 20 }), /Нет ответа за/);
  const ctl = new AbortController();
  const pending = fetchTileBytes('u', ctl.signal, { fetchImpl: silent, timeoutMs: 60000 });
  ctl.abort();
  await assert.rejects(pending, DownloadAborted);
  await assert.rejects(fetchTileBytes('u', null, { fetchImpl: hostTileFetch({ fetch: async () => { throw new Error('Тайл не получен: refused'); } }) }), /Тайл не получен/);
});

test('progress figures', () => {
  assert.deepEqual(progressFigures(10, 40, 2), { pct: 25, speed: 5, remaining: 6 });
  assert.deepEqual(progressFigures(10, 30, 0), { pct: 33, speed: 0, remaining: 0 });
  assert.deepEqual(progressFigures(7, 7, 100), { pct: 100, speed: 0, remaining: 0 });
});

test('the progress line counts the failed tiles as they come', () => {
  for (const [done, total, errors, status] of [
    [10, 40, 0, '10 / 40 тайлов (25%)'],
    [20, 40, 3, '20 / 40 тайлов (50%) · ошибок: 3'],
    [12000, 20000, 12000, '12\u00a0000 / 20\u00a0000 тайлов (60%) · ошибок: 12\u00a0000'],
  ]) assert.equal(progressText(done, total, errors, 2).status, status);
  assert.equal(progressText(10, 40, 1, 2).speed, '5 т/с · ~6 сек');
  // A continued package: what it held, and how many of those are being fetched again.
  assert.equal(progressText(5, 40, 1, 2, 1500, 30).status, '5 / 40 тайлов (13%) · ошибок: 1 · уже были: 1\u00a0500 · обновляются: 30');
});

test('the saved toast\'s counts: held before, refreshed, not refreshed, still missing', () => {
  for (const [args, want] of [
    [[12, 0, 0, null], '(12 тайлов)'],
    [[12, 5, 2, null], '(12 тайлов; уже были: 5; не скачано: 2)'],
    // Refreshing, the count is said also when nothing was old.
    [[12, 12, 0, { refreshed: 0, left: 0 }], '(12 тайлов; уже были: 12; обновлено: 0)'],
    [[20, 12, 1, { refreshed: 7, left: 3 }], '(20 тайлов; уже были: 12; обновлено: 7; не обновлено: 3; не скачано: 1)'],
  ]) assert.equal(savedCounts(...args), want, JSON.stringify(args));
});

test('"Обновить старше N дней": whole days from 1 to 3650, the limit in seconds', () => {
  for (const [text, days] of [['30', 30], [' 1 ', 1], ['3650', 3650], ['0', null], ['3651', null], ['1.5', null],
    ['-3', null], ['', null], ['1e3', null], ['abc', null], [undefined, null]]) {
    assert.equal(parseRefreshDays(text), days, JSON.stringify(text));
  }
  assert.equal(staleBefore(30, Date.UTC(2027, 0, 31, 0, 0, 0, 999)), Date.UTC(2027, 0, 1) / 1000);
});

test('stored zooms and the info row per format', () => {
  assert.deepEqual([storedZoom('locus', 13), storedZoom('locus', 18), storedZoom('osmand', 13)], [4, -1, 13]);
  assert.deepEqual([infoRow('locus', 9, 13), infoRow('osmand', 9, 13)], [[4, 8], [9, 13]]);
});
