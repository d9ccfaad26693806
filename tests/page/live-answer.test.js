// The device list's answer read within a size: a declared length over it is refused
// unread, a body without one is dropped at the chunk that goes over, and what fits is
// parsed, characters split across chunks included.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readJsonWithin, AnswerTooLarge } from '../../page/live/live-answer.js';

const MAX = 1000;

// A body of `chunks` (byte arrays) handed out one pull at a time, counting what was asked.
function streamed(chunks, headers = {}) {
  const seen = { pulls: 0, cancelled: false };
  const body = new ReadableStream({
    pull(c) {
      if (seen.pulls === chunks.length) c.close();
      else c.enqueue(chunks[seen.pulls++]);
    },
    cancel() { seen.cancelled = true; },
  }, { highWaterMark: 0 });
  return { res: new Response(body, { headers }), seen };
}

const bytes = (text) => new TextEncoder().encode(text);

test('an answer within the size is parsed, characters split across chunks too', async () => {
  const text = JSON.stringify({ ok: true, devices: [{ name: 'Экипаж ё' }] });
  const whole = bytes(text.padEnd(text.length + MAX - bytes(text).length, ' ')); // MAX bytes exactly
  const at = whole.indexOf(0xd0) + 1; // inside a two-byte character
  const { res } = streamed([whole.slice(0, at), whole.slice(at)]);
  assert.deepEqual(await readJsonWithin(res, MAX), { ok: true, devices: [{ name: 'Экипаж ё' }] });
});

test('too large: refused unread when declared, dropped at the chunk over it when not', async () => {
  const chunk = bytes(' '.repeat(300));
  const cases = [
    ['declared over', { 'content-length': String(MAX + 1) }, 0],
    ['no length', {}, 4],
    ['declared small, sent more', { 'content-length': '10' }, 4],
  ];
  for (const [why, headers, pulls] of cases) {
    const { res, seen } = streamed(Array.from({ length: 1000 }, () => chunk), headers);
    await assert.rejects(readJsonWithin(res, MAX), AnswerTooLarge, why);
    assert.deepEqual(seen, { pulls, cancelled: true }, why);
  }
  await assert.rejects(readJsonWithin(streamed([bytes('{"ok":')]).res, MAX), SyntaxError, 'not JSON is not "too large"');
});
