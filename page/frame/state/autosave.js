// When the state is written and read: the 30 s timer (local storage, else IndexedDB, and
// the state file with it), the 60 s state-file timer, saving when the page goes away and
// when the host closes the window, and the start-up restore (the newest stored document,
// state-restore.js). Each write happens only when the state differs from the one written
// last; the first write after a change is therefore never skipped.
import { store } from '../../store.js';
import { onCloseRequested } from '../../host/runtime.js';
import { setAction } from '../actions.js';
import { onModalOpen } from '../modals.js';
import { setText } from '../dom.js';
import { showToast } from '../toast.js';
import { collectState, allowStateWrites, mayWriteState, stampFor } from './persistence.js';
import { openWorkDir, saveStateToFile, queueStateFileWrite, isWorkDirReady, hasStateFile } from './workdir.js';
import { holdStateText } from './state-local.js';
import { stampCompact } from './state-stamp.js';
import { parseMapView, MAP_VIEW_KEY } from '../mapview.js';
import { restoreNewestState } from './state-restore.js';
import { showClearConfirm, initClearConfirm } from './clear-all.js';

export const LOCAL_SAVE_MS = 30000;
export const FILE_SAVE_MS = 60000;

export const SAVE_FAILED_TOAST = '❌ Данные не сохранены: хранилище браузера переполнено или недоступно. '
  + 'Сохраните их в файл GPX, чтобы не потерять';
const SAVE_FAILED_HOST_TOAST = '❌ Данные не сохранены: ни хранилище, ни рабочая папка их не приняли. '
  + 'Сохраните их в файл GPX, чтобы не потерять';

// The compact text (without stamp) that local storage, IndexedDB or, when both refused,
// the file holds last; and whether the user was told that nothing could hold the state
// (told once until a save succeeds again, not at every tick).
let heldBody = null;
let failureTold = false;

function nothingHolds(announce) {
  if (failureTold && !announce) return;
  failureTold = true;
  showToast(hasStateFile() ? SAVE_FAILED_HOST_TOAST : SAVE_FAILED_TOAST);
}

/**
 * Writes collectState() as compact JSON under "qvl-state" (IndexedDB when local storage
 * refuses it) and, inside the host, to the state file with the same stamp. Without
 * `force` an unchanged state is not written again. Yields whether the state is now held
 * somewhere; when nothing can hold it the user is told (once, or every time with
 * `announce`). The local-storage write is done before this returns.
 */
export function saveState({ force = false, announce = false } = {}) {
  let doc;
  let body;
  try {
    doc = collectState();
    if (!mayWriteState(doc)) return Promise.resolve(false);
    body = JSON.stringify(doc);
  } catch (e) {
    console.warn('Save state failed:', e);
    return Promise.resolve(false);
  }
  if (!force && body === heldBody) return Promise.resolve(false);
  const stamp = stampFor(body);
  const file = queueStateFileWrite(doc, body, stamp, { force });
  return holdStateText(stampCompact(body, stamp)).then(async (place) => {
    // Neither local storage nor IndexedDB took it: the file may still hold it.
    const held = place !== null || (await file);
    if (held) {
      heldBody = body;
      failureTold = false;
    } else {
      nothingHolds(announce);
    }
    return held;
  });
}

// Closing the window: the state of this moment everywhere; the host waits for the
// promise (at most 4 s).
export async function saveOnClose() {
  await saveState();
  await saveStateToFile();
}

/**
 * Start-up step 9: the clear-all window, the settings window's working-folder block and
 * its "Сохранить", saving when the page is hidden or the window closed, the 30 s timer.
 */
export function initStateSaving() {
  setAction('saveState', () => saveState({ force: true, announce: true }));
  setAction('showClearConfirm', showClearConfirm);
  setAction('openWorkDir', openWorkDir);
  initClearConfirm();
  // After the settings window's own filling: a folder that could not be set up reads
  // "Не инициализирована" even when its path is known.
  onModalOpen('modal-settings', () => {
    setText('setting-workdir-path', isWorkDirReady() && store.appDataPath ? store.appDataPath : 'Не инициализирована');
  });
  // pagehide is the unload that every engine still delivers (reload, close, navigation).
  globalThis.addEventListener('pagehide', () => saveState());
  onCloseRequested(saveOnClose).catch((e) => console.warn('Saving on close not registered:', e));
  setInterval(() => saveState(), LOCAL_SAVE_MS);
}

/** Start-up step 10: the 60 s state-file timer (it writes only inside the host). */
export function startFileSaveTimer() {
  setInterval(() => { saveStateToFile(); }, FILE_SAVE_MS);
}

function rememberedView() {
  try {
    const view = parseMapView(globalThis.localStorage.getItem(MAP_VIEW_KEY));
    return view ? { center: { lat: view.lat, lng: view.lng }, zoom: view.zoom } : null;
  } catch {
    return null;
  }
}

/**
 * Start-up step 14.2: the newest stored document (the state file, local storage or
 * IndexedDB). The remembered map view, which wins afterwards anyway, is the view it is
 * restored in. From then on the state may be written (also when nothing was restored).
 */
export async function restoreAtStartup() {
  try {
    const { body } = await restoreNewestState({ view: rememberedView() });
    // Local storage (or IndexedDB) already holds the restored state: not written again
    // until it changes.
    if (body) heldBody = body;
  } finally {
    allowStateWrites();
  }
}
