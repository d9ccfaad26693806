// The working folder "Kestrune" in the user's documents folder, its subfolders, and the
// state file "session.json" in it. Inside the host only; a plain browser has none.
import { store } from '../../store.js';
import {
  isHostRuntime, hostServices, documentDir, exists, mkdir, readTextFile, writeTextFile, writeBytes, openPath,
} from '../../host/runtime.js';
import { stripBom } from '../../core/text.js';
import { showToast } from '../toast.js';
import { stampDocument } from './state-stamp.js';
import { collectState, stampFor, stateWritesAllowed, mayWriteState } from './persistence.js';

export const WORKDIR_NAME = 'Kestrune';
export const SUBFOLDERS = Object.freeze(['waypoints', 'tracks', 'routes', 'maps', 'gpx', 'backup']);
export const STATE_FILE = 'session.json';

// Whether initWorkingDirectory went through (the settings window says so).
let workDirReady = false;
export const isWorkDirReady = () => workDirReady;

const hasService = (name, op) => typeof hostServices()?.[name]?.[op] === 'function';

/** The working folder's path from the documents folder's (no doubled separator). */
export function workDirPath(documents) {
  const sep = /[/\\]$/.test(documents) ? '' : '/';
  return documents + sep + WORKDIR_NAME;
}

export const stateFilePath = () => store.appDataPath + '/' + STATE_FILE;

/** Sets up the working folder and its subfolders; yields its path, or null. */
export async function initWorkingDirectory() {
  if (!isHostRuntime() || !hasService('path', 'documentDir')) return null;
  try {
    const documents = await documentDir();
    if (typeof documents !== 'string' || documents === '') return null;
    store.appDataPath = workDirPath(documents);
    if (!(await exists(store.appDataPath))) await mkdir(store.appDataPath);
    for (const name of SUBFOLDERS) {
      const sub = store.appDataPath + '/' + name;
      if (!(await exists(sub))) await mkdir(sub);
    }
    workDirReady = true;
    console.log('Working directory:', store.appDataPath);
    return store.appDataPath;
  } catch (e) {
    console.warn('Cannot init working directory:', e);
    return null;
  }
}

/** "📂 Открыть в проводнике": the working folder in the desktop's file manager. */
export async function openWorkDir() {
  if (!isHostRuntime() || !store.appDataPath) {
    showToast('Папка недоступна');
    return;
  }
  if (!hasService('opener', 'openPath')) {
    showToast('Плагин opener недоступен');
    return;
  }
  try {
    await openPath(store.appDataPath);
  } catch (e) {
    console.warn('Cannot open working directory:', e);
    showToast('Не удалось открыть папку');
  }
}

// ---------------------------------------------------------------- the state file

// The compact text (without stamp) of the state last written to the file: an unchanged
// state is not written again (and not indented either). Writes run one after the other.
let lastFileBody = null;
let fileQueue = Promise.resolve();

async function writeStateFile(doc, body, stamp, force) {
  if (!isHostRuntime() || !store.appDataPath || !stateWritesAllowed()) return false;
  try {
    if (!force && body === lastFileBody) return false;
    const text = JSON.stringify(stampDocument(doc, stamp), null, 2);
    // The host writes atomically (temporary file, fsync, rename): the old or the new
    // document, never a torn one. As bytes when it can: a long log's document is tens
    // of megabytes, and bytes travel to the host several times faster than message text.
    if (hasService('fs', 'writeFile')) await writeBytes(stateFilePath(), new TextEncoder().encode(text));
    else await writeTextFile(stateFilePath(), text);
    lastFileBody = body;
    return true;
  } catch (e) {
    console.warn('Auto-save to file failed:', e);
    return false;
  }
}

const queued = (work) => {
  const run = fileQueue.then(work);
  fileQueue = run;
  return run;
};

/** Settles when the writes asked for so far are done. */
export const pendingFileWrite = () => fileQueue;

/** Whether a state file can be written in this start (the host and its working folder). */
export const hasStateFile = () => isHostRuntime() && !!store.appDataPath;

/**
 * Writes a state collected by the caller (doc, its compact body and its stamp) to the
 * file after the writes queued before it; yields whether it wrote.
 */
export const queueStateFileWrite = (doc, body, stamp, { force = false } = {}) => queued(() => writeStateFile(doc, body, stamp, force));

/**
 * Writes collectState() of the moment of its turn, indented by 2 spaces, to
 * "session.json"; yields whether it wrote.
 */
export function saveStateToFile({ force = false } = {}) {
  return queued(() => {
    if (!hasStateFile() || !stateWritesAllowed()) return false;
    let doc;
    let body;
    try {
      doc = collectState();
      if (!mayWriteState(doc)) return false;
      body = JSON.stringify(doc);
    } catch (e) {
      console.warn('Auto-save to file failed:', e);
      return false;
    }
    return writeStateFile(doc, body, stampFor(body), force);
  });
}

/** The text of "session.json" (byte order mark removed), or null when there is none. */
export async function readStateFileText() {
  if (!hasStateFile()) return null;
  const path = stateFilePath();
  if (!(await exists(path))) return null;
  return stripBom(await readTextFile(path));
}

/**
 * Copies a stored document that is not restored (a newer version, a damaged one) to the
 * backup subfolder as <prefix>-<why>-<time>.json before the next save replaces it.
 * Yields the copy's path, or null when it could not be written.
 */
export async function keepFileBackup(text, why, prefix = 'session') {
  try {
    const stamp = new Date().toISOString().replace(/[:.]/g, '-');
    const path = `${store.appDataPath}/backup/${prefix}-${why}-${stamp}.json`;
    await writeTextFile(path, text);
    console.warn('A stored state was not restored; a copy is kept at', path);
    return path;
  } catch (e) {
    console.warn('Cannot keep a copy of the state file:', e);
    return null;
  }
}
