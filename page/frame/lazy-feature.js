// A feature the first frame does not need, carried as a chunk of its own: start-up only
// registers how it is reached, and the chunk is loaded and started at its first use (one
// of its named actions, one of its windows opened, one of its elements used) or when
// asked (a start-up step, the end of start-up). Every way in waits for the start,
// so a button pressed while the chunk loads still acts. A chunk that does not load
// shows a toast and leaves the page as it was; the next use tries again.
import { runAction, setAction } from './actions.js';
import { closeModal, isModalOpen, onModalOpen, openModal } from './modals.js';
import { showToast } from './toast.js';

const chunkFailedText = (title) => `❌ Не удалось загрузить модуль «${title}»`;

// Events on an element that are held back until the feature runs and then sent again;
// the others (focus, input, keys: their default action types the text) reach the element
// as they are and are sent again only for the feature.
const HELD_EVENTS = new Set(['click', 'mousedown']);

/**
 * The feature: { title (shown in the failure toast), load: () => import(chunk), start(module),
 *   actions: names the feature sets, windows: ids of the windows it fills,
 *   elements: [[id, [event types]]] of page elements it listens on }
 */
export function lazyFeature({ title, load, start, actions = [], windows = [], elements = [] }) {
  const holds = [];
  let started = null;
  let fetched = null;
  let pending = null;

  // The chunk alone, shared by every caller; a failure is told once and forgotten, so that
  // the next call asks again.
  function fetchChunk() {
    if (!fetched) {
      fetched = Promise.resolve().then(load).catch((e) => {
        fetched = null;
        console.error(`Модуль «${title}» не загружен:`, e);
        showToast(chunkFailedText(title), 'error');
        throw e;
      });
    }
    return fetched;
  }

  function startOnce(module) {
    if (started) return started;
    // Like a failing start-up step: logged, and the page goes on without the rest.
    try {
      start(module);
    } catch (e) {
      console.error(`Start of "${title}" failed:`, e);
    }
    started = module;
    while (holds.length) holds.pop()();
    return module;
  }

  // Resolves to the started feature's module.
  function ready() {
    if (started) return Promise.resolve(started);
    if (!pending) pending = fetchChunk().then(startOnce, (e) => { pending = null; throw e; });
    return pending;
  }

  // Stands for the action until the feature sets its own; called after that start, it
  // means the feature did not set it, and it stops there instead of calling itself.
  const standIn = (name) => (...args) => {
    if (started) throw new Error(`the feature did not set the action ${name}`);
    return ready().then(() => runAction(name, ...args));
  };

  // A window opened before the start is opened once more when the feature has filled it,
  // so the feature's own opening hooks run as for any other opening; without the feature
  // it would stay empty, so it closes.
  const onEarlyOpen = (id) => {
    if (started) return;
    ready().then(() => { if (isModalOpen(id)) openModal(id); }, () => closeModal(id));
  };

  // An element's event before the start: a click is held back and sent again once the
  // feature listens; the others have already done their part and are only told to it.
  function holdEvent(el, e) {
    if (started) return;
    if (HELD_EVENTS.has(e.type)) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
    ready().then(() => el.dispatchEvent(new e.constructor(e.type, e)), () => {});
  }

  function register() {
    for (const name of actions) setAction(name, standIn(name));
    for (const id of windows) onModalOpen(id, onEarlyOpen);
    for (const [id, types] of elements) {
      const el = document.getElementById(id);
      for (const type of types) {
        const hold = (e) => holdEvent(el, e);
        el?.addEventListener(type, hold, { capture: true });
        holds.push(() => el?.removeEventListener(type, hold, { capture: true }));
      }
    }
  }

  return { register, fetchChunk, ready };
}
