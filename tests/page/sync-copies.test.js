import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readCopy, copyLine, newestFirst } from '../../page/sync/sync-copies.js';

const copyText = (at, n) => JSON.stringify({
  version: 1,
  waypoints: Array.from({ length: n }, (_, i) => ({ lat: 1, lng: 1, name: `W${i}` })),
  tracks: [{ id: 1, name: 't', points: [] }],
  routes: [],
  backupOf: 'before-pull',
  backupAt: at,
});

test('a copy is read into its state and counts; anything else is unreadable', () => {
  const copy = readCopy(copyText('2027-01-02T07:40:05.000Z', 3));
  assert.equal(copy.ok, true);
  assert.deepEqual(copy.counts, { waypoints: 3, tracks: 1, routes: 0 });
  assert.equal(copy.at.toISOString(), '2027-01-02T07:40:05.000Z');
  // The marks of the copy do not go into the state applied.
  assert.deepEqual(Object.keys(copy.state), ['version', 'waypoints', 'tracks', 'routes']);
  assert.match(copyLine(copy), /^\d\d\.\d\d\.2027, \d\d:\d\d:05 · точек: 3, треков: 1, маршрутов: 0$/);
  assert.equal(copyLine(readCopy('{"waypoints":[]}')), 'время неизвестно · точек: 0, треков: 0, маршрутов: 0');
  const unreadable = [null, '', '{"waypoints":[', 'null', '[1,2]', '"text"', '{}', '{"version":1}',
    '{"waypoints":{},"tracks":[]}', '{"waypoints":[],"routes":"x"}'];
  for (const text of unreadable) {
    assert.deepEqual(readCopy(text), { ok: false }, String(text));
    assert.equal(copyLine(readCopy(text)), 'Копия не читается');
  }
});

test('copies come newest first, those without a time last in their order', () => {
  const list = [
    ['a', copyText('2027-01-01T10:00:00Z', 1)], ['bad1', '{'], ['b', copyText('2027-01-03T10:00:00Z', 1)],
    ['none', '{"tracks":[]}'], ['c', copyText('2027-01-02T10:00:00Z', 1)], ['bad2', 'x'],
  ].map(([id, text]) => ({ id, ...readCopy(text) }));
  assert.deepEqual(newestFirst(list).map((c) => c.id), ['b', 'c', 'a', 'bad1', 'none', 'bad2']);
});
