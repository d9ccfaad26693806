// Work after the present task: in a task of its own, after the next frame, or when the page
// is next idle. Tasks are posted through a message channel: the page clock of the tests
// (timers, frames) does not hold them back.
const IDLE_TIMEOUT_MS = 500;

export function nextTask(run) {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => run();
  channel.port2.postMessage(null);
}

// In a task after the next frame, not in the frame's own callbacks: the frame is not held
// back by it. Gives a function that cancels it.
export function afterNextFrame(run) {
  let cancelled = false;
  const frame = requestAnimationFrame(() => nextTask(() => { if (!cancelled) run(); }));
  return () => {
    cancelled = true;
    cancelAnimationFrame(frame);
  };
}

// requestIdleCallback where the engine has it (WebKit has not), else after the next frame.
// Gives a function that cancels it.
export function whenIdle(run) {
  if (!globalThis.requestIdleCallback) return afterNextFrame(run);
  const handle = requestIdleCallback(() => run(), { timeout: IDLE_TIMEOUT_MS });
  return () => cancelIdleCallback(handle);
}
