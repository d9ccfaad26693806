// Named actions that the frame's toolbar, keyboard and windows trigger and that later
// features provide. A feature replaces an action with setAction(name, fn); until then
// the frame's default (often nothing) runs. The names are listed in docs/frame.md.

const actions = new Map();

export function setAction(name, fn) {
  if (typeof fn !== 'function') throw new TypeError(`action ${name}: not a function`);
  actions.set(name, fn);
}

// The frame's own fallback: set only when no feature has provided the action yet.
export function setDefaultAction(name, fn) {
  if (!actions.has(name)) setAction(name, fn);
}

export function hasAction(name) {
  return actions.has(name);
}

// Runs an action; a failure is logged and does not break the caller (a key press or
// a click), and an asynchronous failure is logged as well.
export function runAction(name, ...args) {
  const fn = actions.get(name);
  if (!fn) return undefined;
  try {
    const result = fn(...args);
    if (result && typeof result.catch === 'function') {
      result.catch((e) => console.error(`Action ${name} failed:`, e));
    }
    return result;
  } catch (e) {
    console.error(`Action ${name} failed:`, e);
    return undefined;
  }
}
