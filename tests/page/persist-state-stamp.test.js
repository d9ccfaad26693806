// Save stamps: read from the head of a stored text of either form, and which of several
// stored documents is the newest.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { stampOfText, stampCompact, stampDocument, newestFirst } from '../../page/frame/state/state-stamp.js';

const DOC = { version: 1, map: { zoom: 3 }, waypoints: [{ lat: 1, lng: 2, name: '"saveSeq": 99' }] };
const STAMP = { seq: 12, at: '2024-05-01T10:00:00.000Z' };

test('the stamp is read back from the compact and the indented form, and only from the head', () => {
  const compact = stampCompact(JSON.stringify(DOC), STAMP);
  assert.deepEqual(JSON.parse(compact), stampDocument(DOC, STAMP));
  const indented = JSON.stringify(stampDocument(DOC, STAMP), null, 2);
  for (const text of [compact, indented, `\n${indented}`]) assert.deepEqual(stampOfText(text), STAMP);
  for (const text of [JSON.stringify(DOC), '', null, '{"version":2,"saveSeq":5,"savedAt":"x"}', '{"version":1,"saveSeq":0,"savedAt":"x"}']) {
    assert.equal(stampOfText(text), null, String(text));
  }
  assert.deepEqual(stampOfText(compact.slice(0, 70)), STAMP, 'a truncated text keeps its stamp');
  assert.throws(() => stampCompact('[1]', STAMP));
});

test('newest first: number, then time, then the given order; unstamped last', () => {
  const at = (s) => `2024-05-01T10:00:0${s}.000Z`;
  const cases = [
    [[['file', 5, at(9)], ['local', 7, at(1)]], ['local', 'file'], 'the number wins over the clock'],
    [[['file', 6, at(1)], ['local', 6, at(2)]], ['local', 'file']],
    [[['file', 6, at(1)], ['local', 6, at(1)], ['idb', 6, at(1)]], ['file', 'local', 'idb']],
    [[['file', null], ['local', 1, at(0)]], ['local', 'file']],
    [[['file', null], ['local', null], ['idb', 2, 'not a time']], ['idb', 'file', 'local']],
    [[['file', 3, 'not a time'], ['local', 3, at(0)]], ['local', 'file']],
  ];
  for (const [list, order, why] of cases) {
    const candidates = list.map(([place, seq, when]) => ({ place, stamp: seq === null ? null : { seq, at: when } }));
    assert.deepEqual(newestFirst(candidates).map((c) => c.place), order, why || JSON.stringify(list));
  }
});
