// Texts kept in the browser's IndexedDB (database "qvl-state", store "documents"): the
// place for a state document that local storage refuses (its quota is a few million
// characters; a long rally log with its kept GPX text passes that). One connection is
// opened on first use and kept, so that a write asked for while the page goes away
// starts at once.

const DB_NAME = 'qvl-state';
const STORE = 'documents';
const OPEN_TIMEOUT_MS = 5000;

let connection = null;

function openDb() {
  if (connection) return connection;
  connection = new Promise((resolve, reject) => {
    const idb = globalThis.indexedDB;
    if (!idb) {
      reject(new Error('IndexedDB недоступна'));
      return;
    }
    // A database held open elsewhere in an older version may keep the request waiting.
    const timer = setTimeout(() => reject(new Error('IndexedDB не открылась вовремя')), OPEN_TIMEOUT_MS);
    let req;
    try {
      req = idb.open(DB_NAME, 1);
    } catch (e) {
      clearTimeout(timer);
      reject(e);
      return;
    }
    req.onupgradeneeded = () => req.result.createObjectStore(STORE);
    req.onsuccess = () => {
      clearTimeout(timer);
      resolve(req.result);
    };
    req.onerror = () => {
      clearTimeout(timer);
      reject(req.error || new Error('IndexedDB не открылась'));
    };
  });
  // A failed open is tried again next time.
  connection.catch(() => { connection = null; });
  return connection;
}

function run(mode, work) {
  return openDb().then((db) => new Promise((resolve, reject) => {
    const tx = db.transaction(STORE, mode);
    const req = work(tx.objectStore(STORE));
    tx.oncomplete = () => resolve(req.result);
    tx.onerror = () => reject(tx.error || req.error || new Error('IndexedDB: ошибка'));
    tx.onabort = () => reject(tx.error || new Error('IndexedDB: запись отменена'));
  }));
}

/** The text under key, or null when there is none (or the value is not a text). */
export async function readIdbText(key) {
  const v = await run('readonly', (store) => store.get(key));
  return typeof v === 'string' ? v : null;
}

/** Stores text under key; rejects when the database refuses it (quota, no IndexedDB). */
export const writeIdbText = (key, text) => run('readwrite', (store) => store.put(text, key)).then(() => undefined);

export const deleteIdbText = (key) => run('readwrite', (store) => store.delete(key)).then(() => undefined);
