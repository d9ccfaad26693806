// A kind sync has never heard of: a feature registers a stored part whose `sync` entry has a
// tick and words of its own, and sync carries it (tick count, push body, pull stamp and
// merge, what stays local when unticked, the server's summary, the merge's note, the marks)
// with nothing in page/sync naming it. The window's tick itself is shown in
// tests/e2e/browser/sync-kinds.test.js.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { registerPlainParts } from '../../page/state-document.js';
import { registerStoredPart, partOf, syncedParts } from '../../page/frame/state/stored-parts.js';
import { syncById } from '../../page/frame/state/sync-entry.js';
import {
  allChecks, tickedKinds, buildPushBody, serverSummary, mergeNote, dataMarks, changedKinds,
} from '../../page/sync/sync-core.js';
import { mergeServerDocument } from '../../page/sync/pull-merge.js';

const NOW = '2027-01-02T12:00:00.000Z';
const note = (id, name, extra = {}) => ({ id, name, text: `${name}…`, ...extra });

// The notes feature's pure rules over its data, as a feature's stored-rules.js holds them.
const noteRules = {
  key: 'notes',
  write: (data) => data.notes.map((n) => ({ ...n })),
  check: (value) => (Array.isArray(value) ? value : []),
  counter: { name: 'noteIdCounter', of: (data) => data.noteIdCounter },
  sync: {
    ...syncById({ kind: 'notes', id: 'id', tag: 'i', counter: 'noteIdCounter' }),
    tick: { label: '📝 Заметки', countId: 'sync-note-count', of: (data) => data.notes.length },
    words: { nouns: ['заметка', 'заметки', 'заметок'], summary: (n) => `${n} заметок` },
  },
};
const noteData = { notes: [note(1, 'План'), note(2, 'Связь')], noteIdCounter: 3 };

registerPlainParts();
registerStoredPart(partOf(noteRules, noteData, { apply() {}, clear() {} }));

const doc = (extra = {}) => ({
  version: 1, map: { layer: 'OSM' }, counters: { wpCounter: 1, trackIdCounter: 1, routeIdCounter: 1, waypointSetIdCounter: 2, noteIdCounter: 3 },
  waypointSets: [{ id: 1, name: 'Основной', visible: true }], activeSetId: 1,
  waypoints: [], tracks: [], routes: [], settings: {}, gpxFiles: [], ...extra,
});

test('a registered kind gets a tick with its count, after the four, and every tick starts ticked', () => {
  const ticks = syncedParts().map(({ sync }) => [sync.kind, sync.tick.label, sync.tick.countId]);
  assert.deepEqual(ticks, [
    ['waypoints', '📍 Точки', 'sync-wpt-count'], ['tracks', '〜 Треки', 'sync-trk-count'],
    ['routes', '⚑ Маршруты', 'sync-rte-count'], ['gpx', '📄 GPX файлы', 'sync-gpx-count'],
    ['notes', '📝 Заметки', 'sync-note-count'],
  ]);
  assert.equal(syncedParts().at(-1).sync.tick.now(), 2);
  assert.deepEqual(allChecks(), { waypoints: true, tracks: true, routes: true, gpx: true, notes: true });
  assert.deepEqual(tickedKinds({ notes: true, tracks: true, routes: false }), ['tracks', 'notes']);
});

test('the push body carries a ticked registered kind after the four, before map and settings', () => {
  const state = doc({ notes: noteData.notes });
  assert.deepEqual(Object.keys(buildPushBody(state, allChecks())),
    ['version', 'counters', 'waypoints', 'waypointSets', 'activeSetId', 'tracks', 'routes', 'gpxFiles', 'notes', 'map', 'settings']);
  assert.deepEqual(Object.keys(buildPushBody(state, { notes: true })), ['version', 'counters', 'notes', 'map', 'settings']);
  assert.equal(buildPushBody(state, { notes: true }).notes, state.notes);
  assert.equal('notes' in buildPushBody(state, { waypoints: true }), false);
});

test('a pull merges a ticked registered kind, stamped; unticked it stays local with the higher counter', () => {
  const ours = doc({ notes: [note(1, 'План'), note(2, 'Связь')] });
  const serverDoc = {
    ...doc({ notes: [note(1, 'План'), note(2, 'Связь'), note(4, 'С сервера'), note(5, 'Своя', { source: 'web', syncedAt: '2026-05-01T00:00:00Z' })] }),
    _source: 'android', revision: 7,
  };
  serverDoc.counters = { ...serverDoc.counters, noteIdCounter: 6 };
  const { merged, counts } = mergeServerDocument({ base: {}, ours, serverDoc, checks: allChecks(), now: NOW });
  assert.deepEqual(merged.notes.map((n) => [n.id, n.name, n.source, n.syncedAt]), [
    [1, 'План', 'android', NOW], [2, 'Связь', 'android', NOW], [4, 'С сервера', 'android', NOW], [5, 'Своя', 'web', '2026-05-01T00:00:00Z'],
  ]);
  assert.equal(merged.counters.noteIdCounter, 6);
  assert.deepEqual([counts.notes.added, counts.notes.local], [2, 0]);
  assert.equal(mergeNote(counts), 'Объединено: +2 заметки с сервера');

  // Unticked: ours as they are, and ids given here are never given out again.
  const local = { ...ours, counters: { ...ours.counters, noteIdCounter: 9 } };
  const kept = mergeServerDocument({ base: {}, ours: local, serverDoc, checks: { ...allChecks(), notes: false }, now: NOW });
  assert.deepEqual(kept.merged.notes, local.notes);
  assert.equal(kept.merged.counters.noteIdCounter, 9);
  assert.equal('notes' in kept.counts, false);
});

test('the server summary, the merge note and the change marks speak of a registered kind', () => {
  assert.equal(serverSummary(doc({ waypoints: [{}], notes: [1, 2, 3] })), 'На сервере: 1 точек, 0 треков, 0 маршрутов, 3 заметок');
  assert.equal(mergeNote({ notes: { added: 1 }, waypoints: { added: 5, conflicts: 1 } }), 'Объединено: +5 точек, +1 заметка с сервера, 1 конфликт');
  const state = doc({ notes: noteData.notes });
  const marks = dataMarks(state);
  assert.deepEqual(Object.keys(marks), ['waypoints', 'tracks', 'routes', 'gpx', 'notes']);
  assert.deepEqual(changedKinds(state, marks), []);
  assert.deepEqual(changedKinds({ ...state, notes: [note(1, 'План Б')] }, marks), ['notes']);
  assert.equal(dataMarks({ ...state, notes: [] }, ['notes']).notes, 'empty');
});

test('the registry refuses a tick sync could not show', () => {
  const nothing = () => {};
  const part = (key, tick) => ({
    key, collect: nothing, check: (v) => v, apply: nothing, clear: nothing, sync: { ...syncById({ kind: key, id: 'id', tag: 'i' }), tick },
  });
  for (const tick of [{ label: 'Без счёта', countId: 'x' }, { countId: 'x', now: () => 0 }, { label: 'Без места', now: () => 0 }, null]) {
    assert.throws(() => registerStoredPart(part('bad', tick)), /bad sync tick needs label, countId and now/, JSON.stringify(tick));
  }
  assert.equal(syncedParts().some((p) => p.key === 'bad'), false);
});
