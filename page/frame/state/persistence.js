// The whole working state as one document: collecting it, writing it to local storage,
// restoring it, replacing all data by a document (start-up restore and sync pull) and
// clearing all data, each by going through the stored parts the features registered
// (stored-parts.js). The shared reading rules are in state-doc.js; the working folder and
// the state file in workdir.js; timers and start-up in autosave.js.
import { store, bus } from '../../store.js';
import { storedParts, collectDocument, checkDocument, holdsData } from './stored-parts.js';

export { STATE_KEY } from './state-local.js';

// Nothing is written before the start-up restore has settled: a save in that window
// (a timer, closing the window early) would put an empty map over the stored work.
let writesAllowed = false;
export const allowStateWrites = () => { writesAllowed = true; };
export const stateWritesAllowed = () => writesAllowed;

// After a start whose stored document could not be read, an empty map is not written over
// it: saves wait until there is data again.
let protectEmpty = false;
export const protectStoredWhileEmpty = () => { protectEmpty = true; };

/** Whether a collected document may be written now. */
export function mayWriteState(doc) {
  if (!writesAllowed) return false;
  if (protectEmpty) {
    if (!holdsData(doc)) return false;
    protectEmpty = false;
  }
  return true;
}

// Save stamps: every save of a changed state takes the next number; the same state
// written to local storage, IndexedDB and the file carries one stamp. The start-up
// raises the number above every stored document's, so a new save is always the newest.
let lastSeq = 0;
let stamped = null; // { body, stamp } of the state stamped last

export function noteStoredSeq(seq) {
  if (Number.isInteger(seq) && seq > lastSeq) lastSeq = seq;
}

/** A stored state's body and stamp as just restored: saving it unchanged keeps its stamp. */
export function noteRestoredStamp(body, stamp) {
  stamped = { body, stamp };
}

/** The stamp for a state's compact text (its body, without a stamp): new when it changed. */
export function stampFor(body) {
  if (!stamped || stamped.body !== body) {
    lastSeq += 1;
    stamped = { body, stamp: { seq: lastSeq, at: new Date().toISOString() } };
  }
  return stamped.stamp;
}

/** A new AppState of the current data. */
export const collectState = () => collectDocument();

// ---------------------------------------------------------------- clearing

/**
 * Removes all data of every stored part: map objects, collections, kept files; the
 * parts' counters go back to 1 (the set counter and the active set id stay). A drawing
 * or a route being built ends with its record, and so does track playback. `all`: the
 * user's "Очистить всё" (each part back to a first start).
 */
export function clearCurrentData({ all = false } = {}) {
  for (const part of storedParts()) part.clear({ all });
}

/** Every window shows the data as they are now (each feature rebuilds on 'state-applied'). */
export function rebuildDataViews() {
  bus.emit('state-applied');
}

// ---------------------------------------------------------------- applying
// Each part applies in document order, the view first: every object is then placed once,
// for the view it is shown in. A record that cannot be made is left out and counted; the
// windows are rebuilt once at the end.

const skippedAny = (skipped) => Object.values(skipped).some((n) => n > 0);

/**
 * Replaces all data by a document (start-up restore, sync pull; the version is not
 * checked here). A value that is not an object is refused before anything changes. A
 * record that cannot be made is left out; when a step fails otherwise, what was applied
 * so far stays, the windows still show it, and the error goes to the caller. `view`
 * ({ center, zoom }) replaces the document's view (the start-up's remembered view).
 * Yields { skipped, repaired }: the counts of entries left out, by kind, and of stored
 * values of a wrong type that took their defaults.
 */
export function applyState(state, { view = null } = {}) {
  if (!state || typeof state !== 'object' || Array.isArray(state)) throw new TypeError('applyState: not a state document');
  const parts = storedParts();
  const ctx = checkDocument(state, { current: store, now: new Date().toISOString() }, parts);
  ctx.view = view;
  try {
    clearCurrentData();
    store.undoStack.length = 0;
    for (const part of parts) part.apply(ctx.checked[part.key], ctx);
  } finally {
    rebuildDataViews();
  }
  if (skippedAny(ctx.skipped)) console.warn('State applied without unreadable entries:', ctx.skipped);
  if (ctx.repaired) console.warn('State applied with fields of a wrong type repaired:', ctx.repaired);
  console.log('State applied:', parts.filter((p) => p.count).map((p) => `${p.count.now()} ${p.key}`).join(', '));
  return { skipped: ctx.skipped, repaired: ctx.repaired };
}
