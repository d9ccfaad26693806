// The in-page dialog that stands in for confirm() and prompt(). One question is
// pending at a time; asking a new one answers the earlier one as cancelled, so no
// caller waits forever.
import { byId } from './dom.js';
import { openModal, closeModal, setCloseMarkAction } from './modals.js';

const KINDS = {
  confirm: { title: 'Подтверждение', ok: 'OK', danger: false, prompt: false },
  prompt: { title: 'Ввод', ok: 'OK', danger: false, prompt: true },
  danger: { title: 'Удаление', ok: 'Удалить', danger: true, prompt: false },
};
const PROMPT_FOCUS_DELAY_MS = 100;

let pending = null; // { resolve, prompt }

function resetLook() {
  byId('modal-dialog-ok').classList.remove('danger');
  byId('modal-dialog-header').classList.remove('danger');
}

function ask(kindName, message, title, defaultText) {
  const kind = KINDS[kindName];
  if (pending) answer(false);
  return new Promise((resolve) => {
    const question = { resolve, prompt: kind.prompt };
    pending = question;
    byId('modal-dialog-title').textContent = title || kind.title;
    byId('modal-dialog-message').textContent = message == null ? '' : String(message);
    const ok = byId('modal-dialog-ok');
    ok.textContent = kind.ok;
    ok.classList.toggle('danger', kind.danger);
    byId('modal-dialog-header').classList.toggle('danger', kind.danger);
    const input = byId('modal-dialog-input');
    byId('modal-dialog-input-wrap').hidden = !kind.prompt;
    input.value = kind.prompt && defaultText != null ? String(defaultText) : '';
    openModal('modal-dialog');
    if (kind.prompt) {
      setTimeout(() => {
        if (pending === question) {
          input.focus();
          input.select();
        }
      }, PROMPT_FOCUS_DELAY_MS);
    }
  });
}

// Resolves the pending question: OK gives the field's text for a prompt and true
// otherwise; cancel gives null for a prompt and false otherwise.
function answer(ok) {
  const q = pending;
  pending = null;
  if (!q) return;
  if (q.prompt) q.resolve(ok ? byId('modal-dialog-input').value : null);
  else q.resolve(ok);
}

// `qvl` is the page's own prefix, shared with its stored keys ("qvl-state", ...); the names stay
// because saved data and every caller already use them.
export const qvlConfirm = (message, title) => ask('confirm', message, title);
export const qvlPrompt = (message, defaultText, title) => ask('prompt', message, title, defaultText);
export const qvlConfirmDanger = (message, title) => ask('danger', message, title);

export function hasPendingDialog() {
  return pending !== null;
}

export function dialogOk() {
  closeModal('modal-dialog');
  resetLook();
  answer(true);
}

export function dialogCancel() {
  closeModal('modal-dialog');
  resetLook();
  answer(false);
}

export function initDialogs() {
  byId('modal-dialog-ok').addEventListener('click', dialogOk);
  byId('modal-dialog-cancel').addEventListener('click', dialogCancel);
  setCloseMarkAction('modal-dialog', dialogCancel);
  byId('modal-dialog-input').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      dialogOk();
    }
  });
}
