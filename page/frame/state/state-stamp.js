// The save stamp of a stored state document, and which of several stored documents is
// the newest. Every save of a changed state gets the next sequence number and the time
// of the save; the same state written to several places carries the same stamp. No DOM,
// no storage.
//
// Newest first:
//   1. a stamped document before one without a stamp (written before stamps existed,
//      so older than anything stamped);
//   2. of two stamped ones the higher `saveSeq`; on a tie the later `savedAt` (the
//      number wins over the clock, which may have been set back);
//   3. otherwise the order of the places as given (the state file before local storage
//      before IndexedDB).

const STAMP_HEAD = '{"version":1';

const isSeq = (v) => Number.isInteger(v) && v >= 1;
const timeOf = (at) => {
  const ms = typeof at === 'string' ? Date.parse(at) : NaN;
  return Number.isFinite(ms) ? ms : -Infinity;
};

// The stamp stands right after the version, so it can be read from the head of a text
// of any size (compact or indented) without parsing the whole document.
const HEAD_RE = /^\s*\{\s*"version"\s*:\s*1\s*,\s*"saveSeq"\s*:\s*(\d{1,15})\s*,\s*"savedAt"\s*:\s*"([^"\\]{0,40})"/;

/** The stamp at the head of a stored text, or null when its head carries none. */
export function stampOfText(text) {
  if (typeof text !== 'string') return null;
  const m = HEAD_RE.exec(text.slice(0, 200));
  if (!m) return null;
  const seq = Number(m[1]);
  return isSeq(seq) ? { seq, at: m[2] } : null;
}

/** The compact text of a document (as JSON.stringify gives it) with the stamp put in. */
export function stampCompact(compact, stamp) {
  if (!compact.startsWith(STAMP_HEAD)) throw new Error('stampCompact: not a state document text');
  return `${STAMP_HEAD},"saveSeq":${stamp.seq},"savedAt":${JSON.stringify(stamp.at)}${compact.slice(STAMP_HEAD.length)}`;
}

/** The compact text without its stamp (the inverse of stampCompact), or null for another text. */
export function unstampedCompact(text) {
  const m = /^\{"version":1,"saveSeq":\d{1,15},"savedAt":"[^"\\]{0,40}"/.exec(text.slice(0, 120));
  return m ? STAMP_HEAD + text.slice(m[0].length) : null;
}

/** A copy of the document's top level with the stamp right after the version. */
export const stampDocument = (doc, stamp) => ({ version: doc.version, saveSeq: stamp.seq, savedAt: stamp.at, ...doc });

/** Positive when stamp a is newer than stamp b, negative when older, 0 when neither. */
function compareStamps(a, b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  if (a.seq !== b.seq) return a.seq - b.seq;
  const ta = timeOf(a.at);
  const tb = timeOf(b.at);
  return ta === tb ? 0 : ta > tb ? 1 : -1;
}

/** The candidates ({ stamp, ... }) newest first; equal ones keep their given order. */
export const newestFirst = (candidates) => candidates
  .map((c, i) => [c, i])
  .sort(([a, i], [b, j]) => compareStamps(b.stamp, a.stamp) || i - j)
  .map(([c]) => c);

/** The highest sequence number among the stamps (0 without any). */
export const highestSeq = (stamps) => stamps.reduce((max, s) => (s && s.seq > max ? s.seq : max), 0);
