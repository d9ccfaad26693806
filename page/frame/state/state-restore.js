// The start-up restore: of the stored documents (the state file inside the host, local
// storage, IndexedDB) the newest by its save stamp is applied, once. A document that
// cannot be restored is kept as a copy (the working folder's "backup" inside the host,
// "qvl-state-backup" in the browser) and the next one is tried; one restored with entries
// left out or values repaired is kept too, before the next save writes over it. The user
// is told, and an empty map never replaces what could not be read.
import { parseStateText } from './state-doc.js';
import { applyState, noteStoredSeq, noteRestoredStamp, protectStoredWhileEmpty } from './persistence.js';
import { readStoredTexts, keepLocalBackup } from './state-local.js';
import { readStateFileText, keepFileBackup, hasStateFile } from './workdir.js';
import { stampOfText, unstampedCompact, newestFirst, highestSeq } from './state-stamp.js';
import { showToast } from '../toast.js';

export const RESTORED_TOAST = '✓ Сессия восстановлена';

// How each place logs what went wrong (the file's lines are the ones it always had).
const LOG = {
  file: { skipped: 'Load state from file failed:', failed: 'Load state from file failed:' },
  local: { skipped: 'Restore state skipped: stored document', failed: 'Restore state failed:' },
  idb: { skipped: 'Restore state skipped: IndexedDB document', failed: 'Restore state failed (IndexedDB):' },
};

async function storedCandidates() {
  const list = [];
  if (hasStateFile()) {
    try {
      const text = await readStateFileText();
      if (text !== null) list.push({ place: 'file', text });
    } catch (e) {
      console.warn('Load state from file failed:', e);
    }
  }
  for (const c of await readStoredTexts()) if (c.text !== null) list.push(c);
  for (const c of list) c.stamp = stampOfText(c.text);
  return list;
}

// A copy of a document that was not (wholly) restored; yields whether one was kept.
async function keepCopy(candidate, why) {
  if (hasStateFile()) return (await keepFileBackup(candidate.text, why, candidate.place === 'file' ? 'session' : 'storage')) !== null;
  return keepLocalBackup(candidate.text);
}

// Marks on the page's performance timeline, for the restore figures of the benchmark.
const mark = (name) => globalThis.performance?.mark?.(`kestrune:restore-${name}`);

function tryCandidate(c, view = null) {
  const read = parseStateText(c.text);
  mark('parsed');
  if (!read.state) {
    if (read.reason === 'empty') return { empty: true };
    console.warn(LOG[c.place].skipped, read.reason === 'not-json' ? read.error : '', read.reason);
    return { why: read.reason };
  }
  try {
    return { applied: applyState(read.state, { view }) };
  } catch (e) {
    console.warn(LOG[c.place].failed, e);
    return { why: 'failed' };
  }
}

const skippedCount = (skipped) => Object.values(skipped).reduce((a, b) => a + b, 0);

// What a restore left out or repaired, for the toast.
function losses(skipped, repaired) {
  const parts = [];
  if (skipped) parts.push(`без повреждённых записей (${skipped})`);
  if (repaired) parts.push(`с исправленными полями (${repaired})`);
  return parts.join(' и ');
}

function tell({ restored, unreadable, skipped, repaired, copiesKept }) {
  const where = hasStateFile() ? 'в папке backup' : 'в хранилище браузера';
  const copy = copiesKept ? `копия сохранена ${where}` : 'сохранить копию не удалось';
  if (unreadable && !restored) showToast(`⚠ Сохранённую сессию не удалось прочитать, ${copy}`);
  else if (unreadable) showToast(`⚠ Последнюю сохранённую сессию не удалось прочитать (${copy}), восстановлена предыдущая`);
  else if (skipped || repaired) showToast(`⚠ Сессия восстановлена ${losses(skipped, repaired)}, ${copy}`);
  else if (restored && restored.place === 'file') showToast(RESTORED_TOAST);
}

/**
 * Applies the newest stored document that restores (in `view` when given). Yields
 * { place, body }: where the restored one came from (null when none) and, for a compact
 * one restored whole, its text without stamp; logs and tells the user about the others.
 */
export async function restoreNewestState({ view = null } = {}) {
  mark('start');
  const candidates = await storedCandidates();
  mark('read');
  noteStoredSeq(highestSeq(candidates.map((c) => c.stamp)));
  let restored = null;
  let unreadable = 0;
  let skipped = 0;
  let repaired = 0;
  let copiesKept = true;
  for (const c of newestFirst(candidates)) {
    const result = tryCandidate(c, view);
    if (result.empty) continue;
    if (result.applied) {
      restored = c;
      if (c.place === 'file') console.log('State restored from file');
      skipped = skippedCount(result.applied.skipped);
      repaired = result.applied.repaired;
      if (skipped || repaired) copiesKept = (await keepCopy(c, skipped ? 'skipped' : 'repaired')) && copiesKept;
      break;
    }
    unreadable += 1;
    copiesKept = (await keepCopy(c, result.why)) && copiesKept;
  }
  // Nothing restored although something was stored: the map stays empty, and an empty
  // map is not written over the stored documents until the user adds something.
  if (unreadable && (!restored || !copiesKept)) protectStoredWhileEmpty();
  tell({ restored, unreadable, skipped, repaired, copiesKept });
  mark('end');
  // A compact document restored whole is what the next save would write again (unless a
  // newer one could not be read: that one is to be replaced at the next tick).
  const whole = restored && !skipped && !repaired && !unreadable && restored.place !== 'file' && restored.stamp;
  const body = whole ? unstampedCompact(restored.text) : null;
  if (body) noteRestoredStamp(body, restored.stamp);
  return { place: restored ? restored.place : null, body };
}

/** "qvl-state" (or its IndexedDB copy), whichever is newer; yields whether one was applied. */
export async function restoreState() {
  const candidates = newestFirst((await readStoredTexts()).filter((c) => c.text !== null)
    .map((c) => ({ ...c, stamp: stampOfText(c.text) })));
  for (const c of candidates) {
    const result = tryCandidate(c);
    if (result.applied) return true;
  }
  return false;
}

/** Restores from "session.json"; yields whether it did. */
export async function loadStateFromFile() {
  let text;
  try {
    text = await readStateFileText();
  } catch (e) {
    console.warn('Load state from file failed:', e);
    return false;
  }
  if (text === null) return false;
  const result = tryCandidate({ place: 'file', text });
  if (result.applied) console.log('State restored from file');
  return !!result.applied;
}
