// "Восстановить копию": the list of the copies made before a pull, and bringing one back.
// The data it replaces are copied first (the same way a pull copies them), then the copy
// goes in the way pulled data do. A copy that cannot be read changes nothing.
import { showToast } from '../frame/toast.js';
import { qvlConfirm } from '../frame/dialogs.js';
import { collectState } from '../frame/state/persistence.js';
import { backupBeforePull, listBackups, readBackupText } from './sync-backup.js';
import { readCopy, copyLine, newestFirst, copyPlaceNote } from './sync-copies.js';
import { replaceLocalData, pullSettled } from './sync-actions.js';
import { showCopies } from './sync-window.js';

let restoring = false;

/** Reads the copies and shows them in the window, newest first. */
export async function refreshCopyList() {
  let found = [];
  try {
    found = await listBackups();
  } catch (e) {
    console.error('Copies not listed:', e);
  }
  const copies = await Promise.all(found.map(async (f) => ({ ...f, ...readCopy(await readBackupText(f.id)) })));
  showCopies(newestFirst(copies).map((c) => ({ id: c.id, place: c.place, ok: c.ok, line: copyLine(c) })), restoreCopy);
}

/** Brings the copy `id` back after asking; the data it replaces are copied first. */
export async function restoreCopy(id) {
  if (restoring) return;
  restoring = true;
  try {
    await restoreAfterAsking(id);
  } finally {
    restoring = false;
    await refreshCopyList();
  }
}

async function restoreAfterAsking(id) {
  const chosen = readCopy(await readBackupText(id));
  if (!chosen.ok) {
    showToast('❌ Копия не читается, данные не изменены');
    return;
  }
  const question = `Восстановить копию (${copyLine(chosen)})? Текущие данные будут заменены; перед этим будет сделана их копия.`;
  if (!(await qvlConfirm(question))) return;
  // A pull on its way would put its data over the restored ones when its answer came.
  await pullSettled();
  let copy;
  try {
    copy = await backupBeforePull(collectState(), 'before-restore');
  } catch (e) {
    console.error('No copy of the local data could be made; the copy is not restored:', e);
    showToast('❌ Копия не восстановлена: не удалось сохранить копию текущих данных');
    return;
  }
  try {
    await replaceLocalData(chosen.state);
  } catch (e) {
    console.error('Copy not applied:', e);
    showToast(`❌ Копия восстановлена не полностью. ${copyPlaceNote(copy.place)}`);
    return;
  }
  showToast(`Копия восстановлена. ${copyPlaceNote(copy.place)}`);
}
