// The device list's answer read within a size: a declared length over it is refused before
// the body is read, and the body is counted while it streams (a server may send no length,
// or a compressed one) and dropped at the first chunk over it, so an oversized answer never
// reaches the parser whole.

export class AnswerTooLarge extends Error {
  constructor() {
    super('answer too large');
    this.name = 'AnswerTooLarge';
  }
}

/** The JSON of a fetch Response of at most maxBytes; throws AnswerTooLarge, or on bad JSON. */
export async function readJsonWithin(res, maxBytes) {
  const declared = Number(res.headers.get('content-length'));
  if (declared > maxBytes) {
    res.body?.cancel().catch(() => {});
    throw new AnswerTooLarge();
  }
  if (!res.body) return res.json();
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  const parts = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > maxBytes) {
      reader.cancel().catch(() => {});
      throw new AnswerTooLarge();
    }
    parts.push(decoder.decode(value, { stream: true }));
  }
  parts.push(decoder.decode());
  return JSON.parse(parts.join(''));
}
