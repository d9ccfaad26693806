// A copy of the local data before a pull replaces them. Inside the host: the working
// folder's "backup" as before-pull-1.json … before-pull-5.json, taken in turn, so the last
// five copies stay and the folder does not grow. In a browser: one copy in IndexedDB.
import { store } from '../store.js';
import { isHostRuntime, writeTextFile } from '../host/runtime.js';
import { writeIdbText } from '../frame/state-idb.js';

export const PULL_BACKUPS_KEPT = 5;
const SLOT_KEY = 'qvl-sync-backup-slot';
export const BROWSER_BACKUP_KEY = 'qvl-sync-backup';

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

/** Writes the state; yields where it went. Rejects when it could not be kept. */
export async function backupBeforePull(state) {
  const text = JSON.stringify({ ...state, backupOf: 'before-pull', backupAt: new Date().toISOString() }, null, 2);
  if (isHostRuntime() && store.appDataPath) {
    const path = `${store.appDataPath}/backup/before-pull-${nextSlot()}.json`;
    await writeTextFile(path, text);
    return path;
  }
  await writeIdbText(BROWSER_BACKUP_KEY, text);
  return 'IndexedDB ' + BROWSER_BACKUP_KEY;
}
