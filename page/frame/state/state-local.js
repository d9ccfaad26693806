// The state document in the page's own storage: local storage under "qvl-state" while it
// fits, IndexedDB when local storage refuses it; a document that could not be restored
// is kept under "qvl-state-backup" (local storage, else IndexedDB).
import { readIdbText, writeIdbText, deleteIdbText } from './state-idb.js';

// Stored keys begin with "qvl-", the page's own prefix; renaming one would lose what users saved under it.
export const STATE_KEY = 'qvl-state';
const BACKUP_KEY = 'qvl-state-backup';
const START_READ_TIMEOUT_MS = 5000;

// Whether IndexedDB may hold a state document (from this or an earlier start): a copy
// there goes once local storage takes the state again.
let idbMayHold = true;

function writeLocalStorage(key, text, failure) {
  try {
    globalThis.localStorage.setItem(key, text);
    return true;
  } catch (e) {
    console.warn(failure, e, `(${text.length} characters)`);
    return false;
  }
}

/**
 * Keeps a stamped document text: local storage when it takes it, else IndexedDB. Yields
 * 'local', 'idb' or null (neither could hold it). The local-storage write happens before
 * this returns, so a save while the page goes away is never lost to the wait.
 */
export async function holdStateText(text) {
  if (writeLocalStorage(STATE_KEY, text, 'Save state failed:')) {
    if (idbMayHold) {
      idbMayHold = false;
      deleteIdbText(STATE_KEY).catch(() => {});
    }
    return 'local';
  }
  try {
    await writeIdbText(STATE_KEY, text);
    idbMayHold = true;
    return 'idb';
  } catch (e) {
    console.warn('Save state to IndexedDB failed:', e);
    return null;
  }
}

function withTimeout(promise, ms) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('no answer in time')), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The IndexedDB read of the start-up, begun as soon as the page's code runs: reading a
// large document (or one large document's leftovers) takes a tenth of a second or more,
// and needs nothing of the page's own start-up, which it overlaps. Nothing writes the
// state before the restore has read it.
let idbRead = null;

const readIdbState = () => withTimeout(readIdbText(STATE_KEY), START_READ_TIMEOUT_MS).catch((e) => {
  console.warn('Restore state from IndexedDB failed:', e);
  return null;
});

/** Begins reading the IndexedDB copy, so that the restore finds it read (start-up). */
function prefetchStoredState() {
  if (!idbRead) idbRead = readIdbState();
}

if (globalThis.indexedDB && globalThis.document) prefetchStoredState();

/** The stored texts of local storage and IndexedDB: [{ place, text }] (text null when none). */
export async function readStoredTexts() {
  let local = null;
  try {
    local = globalThis.localStorage.getItem(STATE_KEY);
  } catch (e) {
    console.warn('Restore state failed:', e);
  }
  const pending = idbRead || readIdbState();
  idbRead = null;
  const idb = await pending;
  idbMayHold = idb !== null;
  return [{ place: 'local', text: local }, { place: 'idb', text: idb }];
}

/** Keeps a document that was not restored under "qvl-state-backup"; yields whether it could. */
export async function keepLocalBackup(text) {
  if (writeLocalStorage(BACKUP_KEY, text, 'Backup to local storage failed:')) return true;
  try {
    await writeIdbText(BACKUP_KEY, text);
    return true;
  } catch (e) {
    console.warn('Cannot keep a copy of the stored state:', e);
    return false;
  }
}
