// Cloud sync: the window and its toolbar button (start-up step 10), and the start-up
// sequence's part (step 14.5): the settings, then a silent pull 2 s later, neither awaited by
// the start-up. See docs/sync.md.
import { config } from '../host/config.js';
import { setAction } from '../frame/actions.js';
import { siteHref, mailHref } from '../frame/about.js';
import { syncHostName } from './sync-core.js';
import { buildSyncWindow } from './sync-window.js';
import {
  openSyncModal, testSync, registerSyncEmail, syncPush, syncPull, loadSyncConfig,
} from './sync-actions.js';
import { refreshCopyList } from './sync-restore.js';

export const LOAD_CONFIG_DELAY_MS = 100;
export const SILENT_PULL_DELAY_MS = 2000;

const logged = (what, fn) => () => Promise.resolve().then(fn).catch((e) => console.error(what, e));

/** Fills the window, binds the toolbar button, loads the settings 100 ms later. */
export function initSync() {
  const cfg = config();
  const mail = typeof cfg.mail === 'string' ? cfg.mail.trim() : '';
  const site = typeof cfg.site === 'string' ? cfg.site.trim() : '';
  buildSyncWindow({
    test: logged('Sync check failed:', testSync),
    register: logged('Binding failed:', registerSyncEmail),
    push: logged('Push failed:', syncPush),
    pull: logged('Pull failed:', () => syncPull(false).finally(refreshCopyList)),
  }, {
    host: syncHostName(cfg.syncServer), mail, mailHref: mailHref(mail), site, siteHref: siteHref(site),
  });
  setAction('openSyncModal', () => {
    openSyncModal();
    logged('Copies not listed:', refreshCopyList)();
  });
  setTimeout(logged('Sync settings not loaded:', loadSyncConfig), LOAD_CONFIG_DELAY_MS);
}

/**
 * Start-up step 14.5: the settings, then the silent pull 2 s later. The start-up does not wait
 * for them: the key may wait on the keyring (a prompt nobody answers, up to the host's time-out),
 * and the pull follows once it is known.
 */
export function startSyncAfterRestore() {
  const loaded = logged('Sync settings not loaded:', loadSyncConfig)();
  const pull = logged('Silent pull failed:', () => syncPull(true).finally(refreshCopyList));
  startupPull = new Promise((resolve) => setTimeout(() => resolve(loaded.then(pull)), SILENT_PULL_DELAY_MS));
}

let startupPull = Promise.resolve();

/** Resolves once the start-up's silent pull has run (or found nothing to do). */
export const startupPullDone = () => startupPull;

export {
  openSyncModal, testSync, registerSyncEmail, syncPush, syncPull, loadSyncConfig,
} from './sync-actions.js';
export { getSyncConfig, saveSyncConfig, checkSyncServerInfo, updateSyncCounts } from './sync-actions.js';
export { getSyncChecks, updateSyncStatus } from './sync-window.js';
export { refreshCopyList, restoreCopy } from './sync-restore.js';
export { syncHeaders, syncApiUrl, SYNC_TIMEOUTS } from './sync-client.js';
