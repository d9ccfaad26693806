// The working folder "Kestrune" in the user's documents folder, its subfolders, and the
// state file "session.json" in it. Inside the host only; a plain browser has none.
import { store } from '../store.js';
import {
  isHostRuntime, hostServices, documentDir, exists, mkdir, readTextFile, writeTextFile, writeBytes, openPath,
} from '../host/runtime.js';
import { stripBom } from '../geodata/text.js';
import { showToast } from './toast.js';
import { parseStateText } from './state-doc.js';
import { collectState, applyState, stateWritesAllowed } from './persistence.js';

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

// The compact text of the state last written to the file: an unchanged state is not
// written again (and not indented either). Writes run one after the other, each with the
// state of its own moment.
let lastFileCompact = null;
let fileQueue = Promise.resolve();

async function writeStateFile(force) {
  if (!isHostRuntime() || !store.appDataPath || !stateWritesAllowed()) return false;
  try {
    const doc = collectState();
    const compact = JSON.stringify(doc);
    if (!force && compact === lastFileCompact) return false;
    const text = JSON.stringify(doc, null, 2);
    // The host writes atomically (temporary file, fsync, rename): the old or the new
    // document, never a torn one. As bytes when it can: a long log's document is tens
    // of megabytes, and bytes travel to the host several times faster than message text.
    if (hasService('fs', 'writeFile')) await writeBytes(stateFilePath(), new TextEncoder().encode(text));
    else await writeTextFile(stateFilePath(), text);
    lastFileCompact = compact;
    return true;
  } catch (e) {
    console.warn('Auto-save to file failed:', e);
    return false;
  }
}

/** Settles when the writes asked for so far are done. */
export const pendingFileWrite = () => fileQueue;

/** Writes collectState() indented by 2 spaces to "session.json"; yields whether it wrote. */
export function saveStateToFile({ force = false } = {}) {
  const run = fileQueue.then(() => writeStateFile(force));
  fileQueue = run;
  return run;
}

// A stored document that is not restored would be overwritten by the next save: a copy
// goes to the backup subfolder first (a file of a newer version, a damaged one).
async function keepUnrestoredCopy(text, why) {
  try {
    const stamp = new Date().toISOString().replace(/[:.]/g, '-');
    const path = `${store.appDataPath}/backup/session-${why}-${stamp}.json`;
    await writeTextFile(path, text);
    console.warn('The state file was not restored; a copy is kept at', path);
  } catch (e) {
    console.warn('Cannot keep a copy of the state file:', e);
  }
}

/** Restores from "session.json"; yields whether it did. */
export async function loadStateFromFile() {
  if (!isHostRuntime() || !store.appDataPath) return false;
  let text = null;
  try {
    const path = stateFilePath();
    if (!(await exists(path))) return false;
    text = stripBom(await readTextFile(path));
    const read = parseStateText(text);
    if (!read.state) {
      console.warn('Load state from file failed:', read.reason === 'not-json' ? read.error : `document ${read.reason}`);
      if (read.reason !== 'empty') await keepUnrestoredCopy(text, read.reason);
      return false;
    }
    applyState(read.state);
    console.log('State restored from file');
    return true;
  } catch (e) {
    console.warn('Load state from file failed:', e);
    if (text) await keepUnrestoredCopy(text, 'failed');
    return false;
  }
}
