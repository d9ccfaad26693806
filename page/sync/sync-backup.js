// A copy of the local data before a pull (or a restore) replaces them. Inside the host: the
// working folder's "backup" as before-pull-1.json … before-pull-5.json, taken in turn, so the
// last five copies stay and the folder does not grow. In a browser: one copy in IndexedDB.
import { store } from '../store.js';
import { isHostRuntime, writeTextFile, readTextFile, exists } from '../host/runtime.js';
import { writeIdbText, readIdbText } from '../frame/state/state-idb.js';
import { BACKUP_FOLDER, backupFileName } from './sync-copies.js';

const PULL_BACKUPS_KEPT = 5;
const SLOT_KEY = 'qvl-sync-backup-slot';
const BROWSER_BACKUP_KEY = 'qvl-sync-backup';

function nextSlot() {
  let last = 0;
  try {
    last = Number.parseInt(globalThis.localStorage.getItem(SLOT_KEY), 10) || 0;
  } catch {
    // a fresh turn
  }
  const slot = (last % PULL_BACKUPS_KEPT) + 1;
  try {
    globalThis.localStorage.setItem(SLOT_KEY, String(slot));
  } catch {
    // the next copy may take the same slot
  }
  return slot;
}

const inHost = () => isHostRuntime() && !!store.appDataPath;
const placeOf = (slot) => `${BACKUP_FOLDER}/${backupFileName(slot)}`;

/**
 * Writes the state; yields { path, place }: where it went, and for a file its place under
 * the working folder ("" in a browser). Rejects when it could not be kept.
 */
export async function backupBeforePull(state, reason = 'before-pull') {
  const text = JSON.stringify({ ...state, backupOf: reason, backupAt: new Date().toISOString() }, null, 2);
  if (inHost()) {
    const place = placeOf(nextSlot());
    const path = `${store.appDataPath}/${place}`;
    await writeTextFile(path, text);
    return { path, place };
  }
  await writeIdbText(BROWSER_BACKUP_KEY, text);
  return { path: 'IndexedDB ' + BROWSER_BACKUP_KEY, place: '' };
}

/** The copies there are: [{ id, place }]; id is what readBackupText takes. */
export async function listBackups() {
  if (inHost()) {
    const found = [];
    for (let slot = 1; slot <= PULL_BACKUPS_KEPT; slot++) {
      const place = placeOf(slot);
      if (await exists(`${store.appDataPath}/${place}`).catch(() => true)) found.push({ id: place, place });
    }
    return found;
  }
  return (await readIdbText(BROWSER_BACKUP_KEY)) === null ? [] : [{ id: BROWSER_BACKUP_KEY, place: '' }];
}

/** A copy's text; null when it cannot be read. */
export async function readBackupText(id) {
  try {
    return inHost() ? await readTextFile(`${store.appDataPath}/${id}`) : await readIdbText(id);
  } catch (e) {
    console.error('Copy not read:', id, e);
    return null;
  }
}
