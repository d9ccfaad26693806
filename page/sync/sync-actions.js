// The sync operations of the window and of the start-up: account check, binding, content
// summary, push and pull. Results go to the window's status lines and to toasts.
import { store } from '../store.js';
import { config } from '../host/config.js';
import { showToast } from '../frame/toast.js';
import { qvlConfirm } from '../frame/dialogs.js';
import { openModal } from '../frame/modals.js';
import { collectState, applyState } from '../frame/persistence.js';
import { saveState } from '../frame/autosave.js';
import { saveSyncedGPXFiles } from '../formats/savers.js';
import {
  isSyncEmail, normalizeSyncEmail, syncBase, syncHostName, buildPushBody, mergePulled, serverSummary, formatSyncTime,
  dataMarks, changedKinds, KINDS,
} from './sync-core.js';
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

export const NOT_SET_UP = 'Синхронизация не настроена';
export const UNSENT_CHANGES = 'Есть неотправленные изменения';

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

/** The local counts of the four kinds. */
export function updateSyncCounts() {
  showSyncCounts({
    waypoints: store.waypoints.length, tracks: store.tracks.length, routes: store.routes.length, gpx: store.importedGpxFiles.length,
  });
}

/** "⬆ Отправить в облако". */
export async function syncPush() {
  if (!isSetUp()) return showToast(NOT_SET_UP);
  await saveSyncConfig();
  const { email, key } = getSyncConfig();
  if (!email || !key) return showToast('Привяжите email для синхронизации');
  const checks = getSyncChecks();
  const body = buildPushBody(collectState(), checks);
  updateSyncStatus('Отправка...', false);
  let res;
  try {
    res = await pushRequest(server(), email, key, body);
  } catch {
    res = null;
  }
  if (!res || res.body === undefined) {
    updateSyncStatus('Нет связи', false);
    return showToast('Не удалось отправить данные');
  }
  if (res.body && res.body.ok === true) {
    updateSyncStatus('Подключено', true);
    // Marks from what was sent: a change made while the request ran still counts as unsent.
    storeSyncMarks({ ...readSyncMarks(), ...dataMarks(body, KINDS.filter((k) => checks[k])) });
    markSynced([]);
    return showToast('Данные отправлены на ' + host());
  }
  updateSyncStatus('Ошибка: ' + (res.body && typeof res.body.error === 'string' ? res.body.error : ''), false);
  return showToast('Ошибка отправки');
}

let pulling = false;

/**
 * "⬇ Загрузить из облака" (silent: the start-up pull, no toasts and no question). Local
 * data are copied to the backup first; the silent pull leaves every kind changed here
 * since the last push or pull as it is.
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
  if (!silent && !(await qvlConfirm('Загрузить данные с сервера? Текущие данные выбранных типов будут заменены.'))) return;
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

/**
 * The kinds a pull replaces: the chosen ones, less (silent pull) those changed here since the
 * last push or pull. Read when the answer is there, so an edit made while it was on its way
 * is kept.
 */
function kindsToTake(silent) {
  const checks = getSyncChecks();
  const held = silent ? changedKinds(collectState(), readSyncMarks()).filter((k) => checks[k]) : [];
  for (const k of held) checks[k] = false;
  return { checks, held, taken: KINDS.filter((k) => checks[k]) };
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
    return fail();
  }
  if (!res.ok) return updateSyncStatus('Ошибка: ' + res.status, false);
  const doc = res.body;
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return fail();
  if (typeof doc.error === 'string' && doc.error) return updateSyncStatus('Ошибка: ' + doc.error, false);
  if (kindsToTake(silent).taken.length === 0) return updateSyncStatus(UNSENT_CHANGES, true);

  let copy;
  try {
    copy = await backupBeforePull(collectState());
    console.log('Local data copied before the pull:', copy.path);
  } catch (e) {
    console.error('No copy of the local data could be made; the pull is not applied:', e);
    updateSyncStatus('Ошибка: не удалось сохранить копию текущих данных', false);
    if (!silent) showToast('❌ Данные не загружены: не удалось сохранить копию текущих данных');
    return;
  }
  // Taken again after the copy was written: nothing changed meanwhile is replaced unseen.
  const { checks, held, taken } = kindsToTake(silent);
  if (taken.length === 0) return updateSyncStatus(UNSENT_CHANGES, true);
  const merged = mergePulled(doc, collectState(), checks, new Date().toISOString());
  try {
    await replaceLocalData(merged);
  } catch (e) {
    console.error('Pulled data not applied:', e);
    return fail();
  }
  saveSyncedGPXFiles(merged, checks);
  updateSyncStatus(held.length ? UNSENT_CHANGES : 'Подключено', true);
  markSynced(taken);
  if (!silent) showToast(`Данные загружены с ${host()}. ${copyPlaceNote(copy.place)}`);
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
