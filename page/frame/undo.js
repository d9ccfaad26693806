// The undo stack of the page: pushUndo appends an action (the 50 newest are kept),
// undoLastAction takes the newest one off and hands it to the handler registered for its
// type. Each feature registers the branch for its own actions:
//   registerUndoHandler('addTrackPoint', (action) => { ... });
import { store } from '../store.js';
import { pushUndo as pushOnto } from '../core/records.js';
import { setAction } from './actions.js';
import { showToast } from './toast.js';

const handlers = new Map();

export function registerUndoHandler(type, fn) {
  if (typeof fn !== 'function') throw new TypeError(`undo handler ${type}: not a function`);
  handlers.set(type, fn);
}

/** Appends an action to the page's undo stack; the oldest beyond MAX_UNDO are dropped. */
export function pushUndo(action) {
  pushOnto(store.undoStack, action);
}

/** Undoes exactly one action, the newest. */
export function undoLastAction() {
  const action = store.undoStack.pop();
  if (!action) {
    showToast('Нечего отменять');
    return;
  }
  const fn = handlers.get(action.type);
  if (!fn) {
    console.warn('No undo handler for', action.type);
    return;
  }
  try {
    fn(action);
  } catch (e) {
    console.error(`Undo of ${action.type} failed:`, e);
  }
}

/** Ctrl+Z of the keyboard handler. */
export function initUndo() {
  setAction('undoLastAction', undoLastAction);
}
