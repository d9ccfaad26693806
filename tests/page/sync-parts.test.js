// Sync merges the stored parts that carry a `sync` entry: a kind the merge has never heard
// of merges by its entry alone, and the registry refuses an entry the merge could not use.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { registerStoredPart, syncedParts } from '../../page/frame/state/stored-parts.js';
import { syncById } from '../../page/frame/state/sync-entry.js';
import { mergeDocuments, baseOf } from '../../page/sync/merge.js';

const nothing = () => {};
const part = (key, sync) => ({ key, collect: nothing, check: (v) => v, apply: nothing, clear: nothing, sync });
const notes = part('notes', syncById({ kind: 'notes', id: 'id', tag: 'i', counter: 'noteIdCounter' }));
const note = (id, name) => ({ id, name, text: name });

test('a new kind merges by its sync entry: base, clash, conflict and counter', () => {
  const base = baseOf({ notes: [note(1, 'План')] }, [notes]);
  assert.deepEqual(Object.keys(base), ['notes']);
  const ours = { counters: { noteIdCounter: 3 }, notes: [note(1, 'План А'), note(2, 'Мой')], other: 'ours' };
  const theirs = { counters: { noteIdCounter: 3 }, notes: [note(1, 'План Б'), note(2, 'Их')], other: 'theirs' };
  const { doc, counts } = mergeDocuments({ base, ours, theirs, parts: [notes] });
  assert.deepEqual(doc.notes.map((n) => [n.id, n.name]),
    [[1, 'План Б'], [3, 'План А (это устройство)'], [2, 'Их'], [4, 'Мой']]);
  assert.equal(doc.counters.noteIdCounter, 5);
  assert.equal(doc.other, 'ours');
  assert.deepEqual([counts.notes.conflicts, counts.notes.clashes], [1, 1]);
  // A part without a sync entry, or a kind not chosen, stays ours.
  const plain = part('plain');
  const none = mergeDocuments({ ours, theirs, parts: [plain, notes], kinds: [] });
  assert.deepEqual(none.doc.notes, ours.notes);
  assert.deepEqual(none.counts, {});
});

test('the registry refuses a sync entry the merge cannot use, and lists the synced parts in document order', () => {
  const entry = syncById({ kind: 'k', id: 'id', tag: 'i' });
  const cases = [
    [part('a1', null), /a1 syncs without a kind/],
    [part('a2', { ...entry, kind: '' }), /a2 syncs without a kind/],
    [part('a3', { ...entry, withId: undefined }), /a3 sync lacks withId/],
    [part('a4', { ...entry, key: 'x' }), /a4 sync lacks key/],
  ];
  for (const [p, message] of cases) assert.throws(() => registerStoredPart(p), message, p.key);
  registerStoredPart(part('gpxFiles', { ...entry, kind: 'gpx' }));
  registerStoredPart(part('settings'));
  registerStoredPart(part('tracks', { ...entry, kind: 'tracks' }));
  assert.throws(() => registerStoredPart(part('routes', { ...entry, kind: 'tracks' })), /sync kind tracks is registered already/);
  assert.deepEqual(syncedParts().map((p) => p.key), ['tracks', 'gpxFiles']);
});
