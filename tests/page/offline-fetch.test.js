// The download's workers, its per-request time-out, its progress figures and the
// package's stored zooms.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fetchTileBytes, runWorkers, progressFigures, DownloadAborted } from '../../page/offline/tile-fetch.js';
import { storedZoom, infoRow } from '../../page/offline/tile-package.js';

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

test('progress figures', () => {
  assert.deepEqual(progressFigures(10, 40, 2), { pct: 25, speed: 5, remaining: 6 });
  assert.deepEqual(progressFigures(10, 30, 0), { pct: 33, speed: 0, remaining: 0 });
  assert.deepEqual(progressFigures(7, 7, 100), { pct: 100, speed: 0, remaining: 0 });
});

test('stored zooms and the info row per format', () => {
  assert.deepEqual([storedZoom('locus', 13), storedZoom('locus', 18), storedZoom('osmand', 13)], [4, -1, 13]);
  assert.deepEqual([infoRow('locus', 9, 13), infoRow('osmand', 9, 13)], [[4, 8], [9, 13]]);
});
