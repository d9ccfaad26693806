// When the state is written and read: the 30 s local-storage timer, the 60 s state-file
// timer, saving when the page goes away and when the host closes the window, and the
// start-up restore (the state file first, then local storage). Each timer writes only
// when the state differs from what it wrote last; the first write after a change is
// therefore never skipped.
import { store } from '../store.js';
import { onCloseRequested } from '../host/runtime.js';
import { setAction } from './actions.js';
import { onModalOpen } from './modals.js';
import { setText } from './dom.js';
import { showToast } from './toast.js';
import { saveState, restoreState, allowStateWrites } from './persistence.js';
import { initWorkingDirectory, openWorkDir, saveStateToFile, loadStateFromFile, isWorkDirReady } from './workdir.js';
import { showClearConfirm, initClearConfirm } from './clear-all.js';

export const LOCAL_SAVE_MS = 30000;
export const FILE_SAVE_MS = 60000;

// Closing the window: both places get the state of this moment. Local storage first (it
// is synchronous), then the file; the host waits for the promise (at most 4 s).
export async function saveOnClose() {
  saveState();
  await saveStateToFile();
}

/**
 * Start-up step 9: the clear-all window, the settings window's working-folder block and
 * its "Сохранить", saving when the page is hidden or the window closed, the 30 s timer.
 */
export function initStateSaving() {
  setAction('saveState', () => saveState({ force: true }));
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

/**
 * Start-up step 14.2: the state file when it restores, else local storage. From then on
 * the state may be written (also when nothing could be restored).
 */
export async function restoreAtStartup() {
  try {
    if (await loadStateFromFile()) showToast('✓ Сессия восстановлена');
    else restoreState();
  } finally {
    allowStateWrites();
  }
}
