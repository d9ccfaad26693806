// Work that no frame waits for, run when the page is next idle: requestIdleCallback where
// the engine has it, else a task after the next frame. Gives a function that cancels it.
const IDLE_TIMEOUT_MS = 500;

export function whenIdle(run) {
  if (globalThis.requestIdleCallback) {
    const handle = requestIdleCallback(() => run(), { timeout: IDLE_TIMEOUT_MS });
    return () => cancelIdleCallback(handle);
  }
  let cancelled = false;
  const frame = requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { if (!cancelled) run(); };
    channel.port2.postMessage(null);
  });
  return () => {
    cancelled = true;
    cancelAnimationFrame(frame);
  };
}
