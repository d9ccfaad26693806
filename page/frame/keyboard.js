// The page's keyboard shortcuts. In a text field, check box, slider, colour field,
// text area or drop-down list only Escape is handled; everything else goes to the
// field. Letter keys match by the letter typed (either case) or, in a non-Latin
// layout such as Russian, by the key's place on the keyboard.
import { focusInFormControl } from './dom.js';
import { runAction } from './actions.js';
import { setMode, toggleMode, toggleLock } from './modes.js';
import { showToast } from './toast.js';
import { closeAllModals } from './modals.js';
import { dialogCancel, hasPendingDialog } from './dialogs.js';
import { showShortcutsHelp } from './help.js';

// Letter keys without Ctrl.
const LETTER_ACTIONS = {
  W: () => toggleMode('waypoint'),
  T: () => runAction('startNewTrack'),
  R: () => runAction('startNewRoute'),
  M: () => setMode('ruler'),
  D: () => runAction('startAreaSelect'),
  L: () => runAction('openLayers'),
  K: () => toggleLock(),
  F: () => runAction('fitAllObjects'),
};

// Ctrl (or Cmd) combinations; their browser default is suppressed.
const CTRL_ACTIONS = {
  Z: () => runAction('undoLastAction'),
  S: () => runAction('showSaveGPXDialog'),
};

function letterOf(e) {
  if (typeof e.key === 'string' && /^[a-z]$/i.test(e.key)) return e.key.toUpperCase();
  const m = /^Key([A-Z])$/.exec(e.code || '');
  return m ? m[1] : null;
}

function toHand() {
  setMode('hand');
  showToast('Навигация');
}

function escape(inField) {
  if (inField) document.activeElement?.blur();
  if (hasPendingDialog()) dialogCancel();
  closeAllModals();
  if (!inField) setMode('hand');
}

function handleKeydown(e) {
  if (e.defaultPrevented || e.isComposing) return;
  const inField = focusInFormControl();
  if (e.key === 'Escape') {
    escape(inField);
    return;
  }
  if (inField) return;

  const letter = letterOf(e);
  if (e.ctrlKey || e.metaKey) {
    const fn = !e.altKey && !e.shiftKey && letter ? CTRL_ACTIONS[letter] : null;
    if (fn) {
      e.preventDefault();
      fn();
    }
    return;
  }
  if (e.altKey) return;
  // A key held down repeats; toggles would flicker. Only undo may repeat (with Ctrl, above).
  if (e.repeat) {
    if (e.key === ' ') e.preventDefault();
    return;
  }

  if (e.key === ' ' || e.code === 'Space' || letter === 'H') {
    e.preventDefault();
    toHand();
  } else if (e.key === '?') {
    showShortcutsHelp();
  } else if (e.key === 'Delete') {
    runAction('deleteMenuTarget');
  } else if (letter && LETTER_ACTIONS[letter]) {
    LETTER_ACTIONS[letter]();
  }
}

export function initKeyboard() {
  document.addEventListener('keydown', handleKeydown);
}
