// The sync operations of the window and of the start-up: account check, binding, content
// summary, push and pull. Results go to the window's status lines and to toasts.
import { config } from '../host/config.js';
import { showToast } from '../frame/toast.js';
import { qvlConfirm } from '../frame/dialogs.js';
import { openModal } from '../frame/modals.js';
import { collectState, applyState } from '../frame/state/persistence.js';
import { saveState } from '../frame/state/autosave.js';
import { saveSyncedGPXFiles } from '../formats/savers.js';
import {
  isSyncEmail, normalizeSyncEmail, syncBase, syncHostName, buildPushBody, serverSummary, formatSyncTime,
  dataMarks, mergeNote, keptLocalChanges, tickedKinds,
} from './sync-core.js';
import { mergeServerDocument } from './pull-merge.js';
import { readSyncBase, baseRevisionFor, mergeBaseFor, storeSyncBase } from './sync-base.js';
import { registerRequest, pullRequest, pushRequest } from './sync-client.js';
import {
  loadStoredConfig, storeConfig, currentKey, setCurrentKey, keyPlaceNow, readStoredEmail, storeBoundEmail,
  storeLastSync, readSyncMarks, storeSyncMarks, installationId, readPickupToken, storePickupToken, forgetPickupToken,
} from './sync-config.js';
import {
  emailField, getSyncChecks, updateSyncStatus, setSyncLastTime, setSyncLine, showKeyPlace, showSyncCounts,
} from './sync-window.js';
import { backupBeforePull } from './sync-backup.js';
import { copyPlaceNote } from './sync-copies.js';

const NOT_SET_UP = 'Синхронизация не настроена';
const UNSENT_CHANGES = 'Есть неотправленные изменения';

const server = () => config().syncServer;
const isSetUp = () => syncBase(server()) !== '';
const host = () => syncHostName(server());

/** The address (from the e-mail field, trimmed and in lower case) and the key. */
export function getSyncConfig() {
  return { email: normalizeSyncEmail(emailField()?.value), key: currentKey() };
}

/** Stores the address in the record and the key where keys are kept. */
export async function saveSyncConfig() {
  const { email, key } = getSyncConfig();
  await storeConfig(email, key);
  showKeyPlace(keyPlaceNow());
}

/** Fills the e-mail field and the key from storage. */
export async function loadSyncConfig() {
  const { email, key } = await loadStoredConfig();
  if (email && emailField()) emailField().value = email;
  if (key) setCurrentKey(key);
  showKeyPlace(keyPlaceNow());
}

function markSynced(kinds) {
  const now = new Date();
  setSyncLastTime(formatSyncTime(now));
  storeLastSync(now.toISOString());
  if (kinds.length) storeSyncMarks({ ...readSyncMarks(), ...dataMarks(collectState(), kinds) });
}

const answerError = (res) => (res.body && typeof res.body.error === 'string' && res.body.error ? res.body.error : String(res.status));

/** "Проверить": the account check (pull request, the check's time-out). */
export async function testSync() {
  if (!isSetUp()) return showToast(NOT_SET_UP);
  await saveSyncConfig();
  const { email, key } = getSyncConfig();
  if (!email || !key) return showToast('Введите email и привяжите аккаунт');
  updateSyncStatus('Подключение...', false);
  try {
    const res = await pullRequest(server(), email, key, { check: true });
    if (res.ok) {
      updateSyncStatus('Подключено', true);
      showToast('Соединение установлено');
      showServerContent(res);
    } else {
      updateSyncStatus('Ошибка: ' + answerError(res), false);
    }
  } catch {
    updateSyncStatus('Нет связи', false);
    showToast('Не удалось подключиться к ' + host());
  }
}

/** "Привязать": binds the address and takes the key the server hands out. */
export async function registerSyncEmail() {
  if (!isSetUp()) return showToast(NOT_SET_UP);
  const email = normalizeSyncEmail(emailField()?.value);
  if (!email || !isSyncEmail(email)) return showToast('Введите корректный email');
  emailField().value = email;
  setSyncLine('sync-email-status', 'Регистрация...');
  let res;
  try {
    res = await registerRequest(server(), email, installationId(), readPickupToken(email));
  } catch {
    res = null;
  }
  if (!res || !res.body || typeof res.body !== 'object') {
    setSyncLine('sync-email-status', 'Нет связи с ' + host(), true);
    return;
  }
  if (typeof res.body.pickupToken === 'string' && res.body.pickupToken) storePickupToken(email, res.body.pickupToken);
  if (res.body.ok && typeof res.body.syncKey === 'string' && res.body.syncKey) {
    forgetPickupToken(email);
    setCurrentKey(res.body.syncKey);
    await saveSyncConfig();
    setSyncLine('sync-email-status', `✅ Привязан · ${res.body.devices ?? 1} устройств`);
    storeBoundEmail(email);
    showToast('Email привязан: ' + email);
    // The account line still says what it said before the key came (usually "bind first").
    checkSyncServerInfo();
    return;
  }
  setSyncLine('sync-email-status', 'Ошибка: ' + (typeof res.body.error === 'string' ? res.body.error : ''), true);
}

function showServerContent(res) {
  if (!res.ok) return setSyncLine('sync-server-info', 'Ключ не найден', true);
  const doc = res.body;
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return setSyncLine('sync-server-info', 'Нет связи с ' + host(), true);
  if (typeof doc.error === 'string' && doc.error) return setSyncLine('sync-server-info', doc.error, true);
  return setSyncLine('sync-server-info', serverSummary(doc));
}

/** What the server holds, into sync-server-info. */
export async function checkSyncServerInfo() {
  if (!isSetUp()) return setSyncLine('sync-server-info', NOT_SET_UP, true);
  const { email, key } = getSyncConfig();
  if (!email || !key) return setSyncLine('sync-server-info', 'Привяжите email для синхронизации');
  try {
    return showServerContent(await pullRequest(server(), email, key, { check: true }));
  } catch {
    return setSyncLine('sync-server-info', 'Нет связи с ' + host(), true);
  }
}

/** The local count of each kind beside its tick. */
export function updateSyncCounts() {
  showSyncCounts();
}

const isDocument = (doc) => doc && typeof doc === 'object' && !Array.isArray(doc);
const CHANGED_AGAIN = 'Данные на сервере снова изменились, пока шло объединение: отправьте ещё раз';

/**
 * The server's document merged into the local one for the ticked kinds, against the base of
 * the last sync: the pulled entries stamped as pulled, the server's map and settings, local
 * changes kept. Gives { merged, counts }.
 */
function mergeWithServer(email, serverDoc, checks) {
  const base = mergeBaseFor(readSyncBase(email), tickedKinds(checks), serverDoc.revision);
  return mergeServerDocument({ base, ours: collectState(), serverDoc, checks, now: new Date().toISOString() });
}

/**
 * The local data copied, then merged with the server's document and replaced by the merge.
 * The merge is made after the copy is written, so nothing changed meanwhile is lost. Gives
 * { copy, merged, counts }, or null (and said so) when no copy could be made.
 */
async function copyAndMerge(email, serverDoc, checks, silent) {
  let copy;
  try {
    copy = await backupBeforePull(collectState());
    console.log('Local data copied before the merge:', copy.path);
  } catch (e) {
    console.error('No copy of the local data could be made; the merge is not applied:', e);
    updateSyncStatus('Ошибка: не удалось сохранить копию текущих данных', false);
    if (!silent) showToast('❌ Данные не загружены: не удалось сохранить копию текущих данных');
    return null;
  }
  const { merged, counts } = mergeWithServer(email, serverDoc, checks);
  await replaceLocalData(merged);
  return { copy, merged, counts };
}

// Sends the ticked kinds from the given base revision.
async function sendPush(email, key, checks, baseRevision) {
  const body = { ...buildPushBody(collectState(), checks), baseRevision };
  let res;
  try {
    res = await pushRequest(server(), email, key, body);
  } catch {
    res = null;
  }
  return { res, body };
}

/**
 * "⬆ Отправить в облако": the ticked kinds from the revision last synced. When the server holds
 * something newer (409) its document is pulled, merged here and sent once more.
 */
export async function syncPush() {
  if (!isSetUp()) return showToast(NOT_SET_UP);
  await saveSyncConfig();
  const { email, key } = getSyncConfig();
  if (!email || !key) return showToast('Привяжите email для синхронизации');
  const checks = getSyncChecks();
  const kinds = tickedKinds(checks);
  updateSyncStatus('Отправка...', false);
  let { res, body } = await sendPush(email, key, checks, baseRevisionFor(readSyncBase(email), kinds));
  let note = '';
  if (res && res.status === 409) {
    const merged = await mergeAfterRefusal(email, key, checks);
    if (!merged) return undefined;
    note = merged.note;
    ({ res, body } = await sendPush(email, key, checks, merged.revision));
    if (res && res.status === 409) {
      updateSyncStatus('Ошибка: ' + CHANGED_AGAIN, false);
      checkSyncServerInfo();
      return showToast(CHANGED_AGAIN);
    }
  }
  if (!res || res.body === undefined) {
    updateSyncStatus('Нет связи', false);
    setSyncLine('sync-server-info', 'Нет связи с ' + host(), true);
    return showToast('Не удалось отправить данные');
  }
  if (res.body && res.body.ok === true) {
    updateSyncStatus('Подключено', true);
    storeSyncBase(email, kinds, res.body.revision, body);
    // Marks from what was sent: a change made while the request ran still counts as unsent.
    storeSyncMarks({ ...readSyncMarks(), ...dataMarks(body, kinds) });
    markSynced([]);
    checkSyncServerInfo();
    return showToast(`Данные отправлены на ${host()}${note ? `. ${note}` : ''}`);
  }
  updateSyncStatus('Ошибка: ' + (res.body && typeof res.body.error === 'string' ? res.body.error : ''), false);
  checkSyncServerInfo();
  return showToast('Ошибка отправки');
}

/**
 * After a refused push: the server's document pulled and merged here. Gives { revision, note }
 * of the merge, or null when it could not be made (said in the status line and a toast).
 */
async function mergeAfterRefusal(email, key, checks) {
  await pullSettled();
  let res;
  try {
    res = await pullRequest(server(), email, key);
  } catch {
    res = null;
  }
  const doc = res && res.ok ? res.body : null;
  if (!isDocument(doc) || !Number.isInteger(doc.revision) || (typeof doc.error === 'string' && doc.error)) {
    updateSyncStatus('Нет связи', false);
    showToast('Не удалось отправить данные');
    return null;
  }
  let done;
  try {
    done = await copyAndMerge(email, doc, checks, false);
  } catch (e) {
    console.error('Merged data not applied:', e);
    updateSyncStatus('Нет связи', false);
    showToast('Не удалось отправить данные');
    return null;
  }
  if (!done) return null;
  storeSyncBase(email, tickedKinds(checks), doc.revision, doc);
  saveSyncedGPXFiles(done.merged, checks);
  return { revision: doc.revision, note: mergeNote(done.counts) };
}

let pulling = false;

/**
 * "⬇ Загрузить из облака" (silent: the start-up pull, no toasts and no question). Local
 * data are copied to the backup first; the server's data are merged with the local ones, so
 * nothing added or changed here since the last sync is lost.
 */
export async function syncPull(silent = false) {
  if (!isSetUp()) {
    if (!silent) showToast(NOT_SET_UP);
    return;
  }
  await saveSyncConfig();
  const { email, key } = getSyncConfig();
  if (!email || !key) {
    if (!silent) showToast('Привяжите email для синхронизации');
    return;
  }
  if (!silent && !(await qvlConfirm('Загрузить данные с сервера? Данные выбранных типов будут объединены с серверными; изменения, сделанные здесь, сохранятся.'))) return;
  // The start-up pull gives way to one on its way; a pull the user asked for follows it.
  while (pulling) {
    if (silent) return;
    await pullSettled();
  }
  pulling = pullAndApply(silent, email, key);
  try {
    await pulling;
  } finally {
    pulling = null;
  }
}

/** Resolves once no pull is applying data: a restore of a copy waits for it. */
export async function pullSettled() {
  while (pulling) {
    try {
      await pulling;
    } catch { /* its failure is its own */ }
  }
}

async function pullAndApply(silent, email, key) {
  const fail = () => {
    updateSyncStatus('Нет связи', false);
    if (!silent) showToast('Не удалось загрузить данные');
  };
  updateSyncStatus('Загрузка...', false);
  let res;
  try {
    res = await pullRequest(server(), email, key);
  } catch {
    setSyncLine('sync-server-info', 'Нет связи с ' + host(), true);
    return fail();
  }
  showServerContent(res);
  if (!res.ok) return updateSyncStatus('Ошибка: ' + res.status, false);
  const doc = res.body;
  if (!isDocument(doc)) return fail();
  if (typeof doc.error === 'string' && doc.error) return updateSyncStatus('Ошибка: ' + doc.error, false);
  // The ticked kinds as they are when the answer is there.
  const checks = getSyncChecks();
  const kinds = tickedKinds(checks);
  if (kinds.length === 0) return updateSyncStatus('Подключено', true);
  let done;
  try {
    done = await copyAndMerge(email, doc, checks, silent);
  } catch (e) {
    console.error('Pulled data not applied:', e);
    return fail();
  }
  if (!done) return undefined;
  const { copy, merged, counts } = done;
  storeSyncBase(email, kinds, doc.revision, doc);
  saveSyncedGPXFiles(merged, checks);
  const kept = keptLocalChanges(counts);
  updateSyncStatus(kept ? UNSENT_CHANGES : 'Подключено', true);
  markSynced(kept ? [] : kinds);
  if (!silent) showToast(`Данные загружены с ${host()}. ${kept ? `${mergeNote(counts)}. ` : ''}${copyPlaceNote(copy.place)}`);
  return undefined;
}

/** What a pull (and a restore of a copy) does with the data that replace the local ones. */
export async function replaceLocalData(state) {
  try {
    applyState(state);
  } finally {
    updateSyncCounts();
  }
  await saveState();
}

/** Opens the window: counts, the server's content, the remembered address. */
export function openSyncModal() {
  updateSyncCounts();
  openModal('modal-sync');
  if (!isSetUp()) {
    updateSyncStatus(NOT_SET_UP, false);
    setSyncLine('sync-server-info', NOT_SET_UP, true);
    return;
  }
  checkSyncServerInfo();
  const field = emailField();
  const remembered = readStoredEmail();
  if (field && !field.value && remembered) field.value = remembered;
}
