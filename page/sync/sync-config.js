// Where the sync settings live: the address in local storage ("qvl-sync-config"), the key
// in the desktop's protected storage inside the host (held for the session only when that
// storage is missing), in local storage in a browser (which has no protected storage).
// The installation id, the last sync time and the change marks are kept here as well.
import {
  isHostRuntime, hasCredentialStore, readCredential, storeCredential, removeCredential,
} from '../host/runtime.js';
import { readSyncConfigRecord, readMarks, normalizeSyncEmail } from './sync-core.js';

const CONFIG_KEY = 'qvl-sync-config';
const EMAIL_KEY = 'qvl-sync-email';
const LAST_KEY = 'qvl-sync-last';
const MARKS_KEY = 'qvl-sync-marks';
const DEVICE_KEY = 'qvl-sync-device';
const PICKUP_KEY = 'qvl-sync-pickup';

// Where the key is: 'protected', 'session' (host without a secret service), 'browser'.
let key = '';
let keyPlace = isHostRuntime() ? 'protected' : 'browser';
// The address and key last written to protected storage: not written again unchanged.
let kept = '';

export const keyPlaceNow = () => keyPlace;
export const currentKey = () => key;
export function setCurrentKey(value) { key = typeof value === 'string' ? value : ''; }

const storage = () => globalThis.localStorage;
function readItem(name) {
  try {
    return storage().getItem(name);
  } catch {
    return null;
  }
}
function writeItem(name, value) {
  try {
    storage().setItem(name, value);
    return true;
  } catch (e) {
    console.warn('Sync settings not stored:', e);
    return false;
  }
}

export const readStoredEmail = () => normalizeSyncEmail(readItem(EMAIL_KEY));
export const storeBoundEmail = (email) => writeItem(EMAIL_KEY, email);
export const storeLastSync = (iso) => writeItem(LAST_KEY, iso);
export const readSyncMarks = () => readMarks(readItem(MARKS_KEY));
export const storeSyncMarks = (marks) => writeItem(MARKS_KEY, JSON.stringify(marks));

// The pickup token of a binding that waits for confirmation, per address: the server hands the
// key only to the request that carries it, never to anyone who merely knows the device id.
function readPickups() {
  try {
    const all = JSON.parse(readItem(PICKUP_KEY));
    return all && typeof all === 'object' && !Array.isArray(all) ? all : {};
  } catch {
    return {};
  }
}
export function readPickupToken(email) {
  const t = readPickups()[email];
  return typeof t === 'string' && t ? t : '';
}
export function storePickupToken(email, token) {
  writeItem(PICKUP_KEY, JSON.stringify({ ...readPickups(), [email]: token }));
}
export function forgetPickupToken(email) {
  const all = readPickups();
  if (!(email in all)) return;
  delete all[email];
  writeItem(PICKUP_KEY, JSON.stringify(all));
}

function randomId() {
  const c = globalThis.crypto;
  if (typeof c?.randomUUID === 'function') return c.randomUUID();
  const b = c.getRandomValues(new Uint8Array(16));
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

/** This installation's id: made once, kept in local storage. */
export function installationId() {
  let id = readItem(DEVICE_KEY);
  if (!id) {
    id = 'desktop-' + randomId();
    writeItem(DEVICE_KEY, id);
  }
  return id;
}

async function keepProtected(email, value) {
  if (!hasCredentialStore()) throw new Error('no credential service');
  await storeCredential(email, value);
}

// A record written by an older version keeps the address as typed: it is stored again in
// lower case (with the key it carries, if any).
function normalizeRecord(rec) {
  if (rec.storedEmail === rec.email) return;
  try {
    writeItem(CONFIG_KEY, JSON.stringify({ ...JSON.parse(readItem(CONFIG_KEY)), email: rec.email }));
  } catch {
    // left as it was; read the same way next time
  }
}

// An older version kept the key under the address as typed: it moves to the lower-case
// account, and the old entry goes only once the new one holds it. { key, moved }.
async function moveMixedCaseKey(rec) {
  if (rec.storedEmail === rec.email || !rec.storedEmail) return { key: '', moved: true };
  const old = (await readCredential(rec.storedEmail)) || '';
  if (!old) return { key: '', moved: true };
  try {
    await storeCredential(rec.email, old);
  } catch (e) {
    console.warn('Sync key not moved to the lower-case account:', e);
    return { key: old, moved: false };
  }
  await forgetOldEntry(rec);
  return { key: old, moved: true };
}

const forgetOldEntry = (rec) =>
  removeCredential(rec.storedEmail).catch((e) => console.warn('Old keyring entry not removed:', e));

async function readStoredConfig() {
  const rec = readSyncConfigRecord(readItem(CONFIG_KEY)) || { email: '', key: '', storedEmail: '' };
  if (!isHostRuntime()) {
    normalizeRecord(rec);
    return { email: rec.email, key: rec.key };
  }
  let found = '';
  // The record keeps the typed address while the keyring holds the key only under it.
  let keyMoved = true;
  if (rec.email && hasCredentialStore()) {
    try {
      found = (await readCredential(rec.email)) || '';
      if (!found) ({ key: found, moved: keyMoved } = await moveMixedCaseKey(rec));
      // A move cut short by a quit left the key under both accounts: the old one goes now.
      else if (rec.storedEmail && rec.storedEmail !== rec.email) await forgetOldEntry(rec);
      keyPlace = 'protected';
      if (found) kept = rec.email + '\n' + found;
    } catch (e) {
      console.warn('Protected storage unreadable:', e);
      keyPlace = 'session';
      keyMoved = false;
    }
  } else if (!hasCredentialStore()) {
    keyPlace = 'session';
  }
  if (keyMoved) normalizeRecord(rec);
  if (rec.key) {
    try {
      await keepProtected(rec.email, rec.key);
      writeItem(CONFIG_KEY, JSON.stringify({ email: rec.email }));
      keyPlace = 'protected';
    } catch (e) {
      console.warn('Sync key not moved to protected storage:', e);
      keyPlace = 'session';
    }
    return { email: rec.email, key: found || rec.key };
  }
  return { email: rec.email, key: found };
}

// The two loads at start (the window's and the start-up's) share one reading, so neither
// sees the record half moved by the other.
let loading = null;

/**
 * Reads the stored configuration: { email, key } (empty texts when none). Inside the host
 * the key comes from protected storage; a key still found in the record is moved there
 * and then removed from the record (it stays where it was when the move fails). An address
 * kept as typed by an older version is read, and stored again, in lower case.
 */
export function loadStoredConfig() {
  loading ??= readStoredConfig().finally(() => { loading = null; });
  return loading;
}

/**
 * Stores the address in the record and the key: protected storage inside the host (the
 * session only when that fails), the record in a browser.
 */
export async function storeConfig(email, value) {
  if (!isHostRuntime()) {
    writeItem(CONFIG_KEY, JSON.stringify(value ? { email, syncKey: value } : { email }));
    return;
  }
  // An older record holding this very key keeps it until the keyring has taken it.
  const rec = readSyncConfigRecord(readItem(CONFIG_KEY));
  const recordHoldsKey = !!value && rec?.email === email && rec?.key === value;
  if (!recordHoldsKey) writeItem(CONFIG_KEY, JSON.stringify({ email }));
  if (!value || !email || (kept === email + '\n' + value && keyPlace === 'protected')) return;
  try {
    await keepProtected(email, value);
    kept = email + '\n' + value;
    keyPlace = 'protected';
    if (recordHoldsKey) writeItem(CONFIG_KEY, JSON.stringify({ email }));
  } catch (e) {
    console.warn('Sync key kept for this session only:', e);
    keyPlace = 'session';
  }
}
