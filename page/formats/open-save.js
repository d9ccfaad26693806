// Choosing a file to read and a place to write a text or bytes: the host's native dialogs and file
// service when the page runs inside the host, the browser's file chooser and downloads
// when it has no such services. A host dialog, read or write that fails is reported as an
// error toast with its reason: a browser download inside the host would land somewhere the
// user did not choose, and would be reported as saved.
//
//   openFile(accept, reader)                 reader(text, fileName) once the text has arrived
//   downloadText(fileName, mimeType, text)   the text saved under a chosen path
//   downloadBytes(fileName, mimeType, bytes) the bytes saved so, as they are
//
// The folders of the last confirmed open and save dialogs are remembered in local storage
// ("qvl-last-open-dir", "qvl-last-save-dir"), read once at start-up (loadRememberedFolders).
import { store } from '../store.js';
import { showToast } from '../frame/toast.js';
import { isWorkDirReady } from '../frame/state/workdir.js';
import {
  isHostRuntime, hostServices, openDialog, saveDialog, readBinaryFile, writeTextFile, writeBytes,
} from '../host/runtime.js';
import { decodeFileText, readFileAsText } from './file-text.js';
import { openDialogOptions, saveDialogOptions, splitPath, downloadDataUrl, bytesDataUrl } from './file-paths.js';

export const LAST_OPEN_DIR_KEY = 'qvl-last-open-dir';
export const LAST_SAVE_DIR_KEY = 'qvl-last-save-dir';

let lastOpenDir = null;
let lastSaveDir = null;

function readStored(key) {
  try {
    const value = localStorage.getItem(key);
    return value ? value : null;
  } catch {
    return null;
  }
}

function writeStored(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch (e) {
    console.warn(`Не удалось запомнить папку (${key}):`, e);
  }
}

/** Reads the two remembered folders; called once at start-up. */
export function loadRememberedFolders() {
  lastOpenDir = readStored(LAST_OPEN_DIR_KEY);
  lastSaveDir = readStored(LAST_SAVE_DIR_KEY);
}

/** The remembered folders as they are now (null when none). */
export const rememberedFolders = () => ({ lastOpenDir, lastSaveDir });

/** The save folder of this run, also for the saving of tile packages. */
export function rememberSaveFolder(path) {
  const { folder } = splitPath(path);
  if (folder === '') return;
  lastSaveDir = folder;
  writeStored(LAST_SAVE_DIR_KEY, folder);
}

function rememberOpenFolder(path) {
  const { folder } = splitPath(path);
  if (folder === '') return;
  lastOpenDir = folder;
  writeStored(LAST_OPEN_DIR_KEY, folder);
}

/** Whether the host's dialog and file services are there to use. */
export function hostFilesAvailable() {
  const s = hostServices();
  return isHostRuntime() && !!s && !!s.dialog && !!s.fs;
}

// ---- opening ----

/**
 * Lets the user choose one file with one of the accepted extensions (".gpx,.GPX") and calls
 * reader(text, fileName) with its text, decoded by what the file holds (decodeFileText).
 * Resolves when the reader has run, the user cancelled or a failure was shown; never rejects.
 */
export async function openFile(accept, reader) {
  if (!hostFilesAvailable()) {
    openFileHtmlFallback(accept, reader);
    return;
  }
  let path;
  try {
    // The working folder counts only once it has been set up (it exists then).
    const workFolder = isWorkDirReady() ? store.appDataPath : null;
    path = await openDialog(openDialogOptions(accept, lastOpenDir, workFolder));
  } catch (e) {
    hostFailed('Не удалось открыть окно выбора файла', e);
    return;
  }
  if (!path) return;
  rememberOpenFolder(path);
  const { name } = splitPath(path);
  let text;
  try {
    text = decodeFileText(await readBinaryFile(path), name);
  } catch (e) {
    hostFailed(`Не удалось прочитать файл: ${name}`, e);
    return;
  }
  reader(String(text ?? ''), name);
}

/** The reason of a failure as the host or the browser gave it. */
function failureReason(e) {
  const text = e && typeof e === 'object' && 'message' in e ? e.message : e;
  return String(text ?? '').trim() || 'неизвестная ошибка';
}

function hostFailed(what, e) {
  console.warn(`${what}:`, e);
  showToast(`❌ ${what} (${failureReason(e)})`, 'error');
}

// One hidden chooser, reused; a fresh value each time so the same file can be chosen again.
let chooser = null;

function fileChooser() {
  if (chooser && chooser.isConnected) return chooser;
  chooser = document.createElement('input');
  chooser.type = 'file';
  chooser.id = 'file-open-input';
  chooser.hidden = true;
  document.body.appendChild(chooser);
  return chooser;
}

/** The browser's own chooser: accepts the extensions as given; cancelling does nothing. */
export function openFileHtmlFallback(accept, reader) {
  const input = fileChooser();
  input.accept = accept == null ? '' : String(accept);
  input.value = '';
  input.onchange = () => {
    const file = input.files && input.files[0];
    input.onchange = null;
    if (!file) return;
    readFileAsText(file).then(
      (text) => reader(text, file.name),
      (e) => {
        console.warn('Файл не прочитан:', e);
        showToast(`❌ Не удалось прочитать файл: ${file.name} (${failureReason(e)})`, 'error');
      },
    );
  };
  input.click();
}

// ---- saving ----

/**
 * The save flow of every file: the host's save dialog with the file name as the default,
 * then write(path) in the chosen place, and "✓ Сохранено: " with the name written, or the
 * failure. Without the host, fallback() offers a browser download and says so. Never rejects.
 */
async function saveUnderChosenPath(fileName, write, fallback) {
  if (!hostFilesAvailable()) {
    fallback();
    return;
  }
  let path;
  try {
    path = await saveDialog(saveDialogOptions(fileName, lastSaveDir));
  } catch (e) {
    hostFailed('Не удалось открыть окно сохранения', e);
    return;
  }
  if (!path) return;
  rememberSaveFolder(path);
  const { name } = splitPath(path);
  try {
    await write(path);
  } catch (e) {
    hostFailed(`Не удалось сохранить файл: ${name}`, e);
    return;
  }
  showToast('✓ Сохранено: ' + name);
}

/**
 * Lets the user save the text (as UTF-8) under a chosen path, the file name being the
 * default. Resolves when done, cancelled or failed; never rejects.
 */
export function downloadText(fileName, mimeType, text) {
  const body = String(text ?? '');
  return saveUnderChosenPath(fileName, (path) => writeTextFile(path, body),
    () => downloadTextFallback(fileName, mimeType, body));
}

/**
 * The same for bytes written as they are (a file in another encoding than UTF-8), through
 * the host's binary write or a browser download of the bytes.
 */
export function downloadBytes(fileName, mimeType, bytes) {
  return saveUnderChosenPath(fileName, (path) => writeBytes(path, bytes),
    () => downloadBytesFallback(fileName, mimeType, bytes));
}

/** A browser download of the bytes as they are under the given name. */
export function downloadBytesFallback(fileName, mimeType, bytes) {
  browserDownload(fileName, bytesDataUrl(mimeType, bytes));
}

/** A browser download of the text as a data URL under the given name. */
export function downloadTextFallback(fileName, mimeType, text) {
  browserDownload(fileName, downloadDataUrl(mimeType, text));
}

function browserDownload(fileName, href) {
  const a = document.createElement('a');
  a.href = href;
  a.download = String(fileName ?? '');
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
  showToast('✓ Сохранено: ' + fileName);
}
