// The settings window. Every setting takes effect as soon as its control changes:
// features read the control's current value (settingValue / readSetting). The
// settings are a stored part of the state document (docs/persistence.md).
import { store } from '../store.js';
import { byId, setText } from './dom.js';
import { runAction, setDefaultAction } from './actions.js';
import { closeModal, onModalOpen } from './modals.js';
import { showToast } from './toast.js';
import { SETTINGS, settingByKey, settingValue, shownText } from './settings-model.js';
import { settingsForDocument, readSettings } from './state/state-doc.js';
import { registerStoredPart } from './state/stored-parts.js';

// The current value of one setting by its key (e.g. 'defaultRadius', 'colorWpt').
export function readSetting(key) {
  const s = settingByKey[key];
  if (!s) throw new Error(`unknown setting ${key}`);
  return settingValue(s, byId(s.id)?.value);
}

export function collectSettings() {
  return Object.fromEntries(SETTINGS.map((s) => [s.key, readSetting(s.key)]));
}

function showValue(s) {
  const text = shownText(s, byId(s.id).value);
  if (text !== null) setText(s.shown, text);
}

// Sets every control whose key is present and not null; shown values follow.
export function applySettings(values) {
  if (!values || typeof values !== 'object') return;
  for (const s of SETTINGS) {
    const v = values[s.key];
    if (v === undefined || v === null) continue;
    const el = byId(s.id);
    if (!el) continue;
    el.value = String(v);
    showValue(s);
  }
}

function showWorkdirPath() {
  setText('setting-workdir-path', store.appDataPath || 'Не инициализирована');
}

export function initSettings() {
  registerStoredPart({
    key: 'settings',
    collect: () => settingsForDocument(collectSettings()),
    check: (v) => readSettings(v),
    apply: (values) => applySettings(values),
    clear() {},
  });
  for (const s of SETTINGS) {
    if (!s.shown) continue;
    byId(s.id).addEventListener('input', () => showValue(s));
  }
  onModalOpen('modal-settings', showWorkdirPath);
  // Until the working folder exists there is nothing to open.
  setDefaultAction('openWorkDir', () => showToast('Папка недоступна'));
  byId('settings-open-workdir').addEventListener('click', () => runAction('openWorkDir'));
  byId('settings-close').addEventListener('click', () => closeModal('modal-settings'));
  // The save says what it did: a save that failed has told the user so itself.
  byId('settings-save').addEventListener('click', () => {
    closeModal('modal-settings');
    Promise.resolve(runAction('saveState')).then((held) => {
      if (held !== false) showToast('Настройки сохранены');
    });
  });
}

