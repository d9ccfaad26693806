// The page's view of the native host. The host injects, before any page script runs,
//   window.__KESTRUNE__      the service object (dialog, fs, path, event, opener, process, core)
//   window.__KESTRUNE_IPC__  the command channel: (name, args) => Promise<result>
// In a plain browser neither exists and callers fall back to browser means.

const g = globalThis;

export function isHostRuntime() {
  return typeof g.__KESTRUNE_IPC__ === 'function';
}

export function hostServices() {
  return g.__KESTRUNE__ && typeof g.__KESTRUNE__ === 'object' ? g.__KESTRUNE__ : null;
}

export function hostInvoke(cmd, args) {
  if (typeof g.__KESTRUNE_IPC__ !== 'function') {
    return Promise.reject(new Error('Командный канал хоста недоступен'));
  }
  return g.__KESTRUNE_IPC__(cmd, args || {});
}

function service(name) {
  const s = hostServices();
  if (!s || !s[name]) return Promise.reject(new Error(`Служба хоста «${name}» недоступна`));
  return Promise.resolve(s[name]);
}

// A dialog answer is a path text, a record with `path`, or nothing when cancelled.
function dialogPath(answer) {
  if (typeof answer === 'string') return answer || null;
  if (answer && typeof answer === 'object' && typeof answer.path === 'string') return answer.path || null;
  return null;
}

// options: { defaultPath?, filters?: [{ name, extensions: ['gpx'] }] }
export async function openDialog(options = {}) {
  const d = await service('dialog');
  return dialogPath(await d.open({ multiple: false, directory: false, ...options }));
}

export async function saveDialog(options = {}) {
  const d = await service('dialog');
  return dialogPath(await d.save(options));
}

export async function readTextFile(path) { return (await service('fs')).readTextFile(path); }
// The file's bytes as a Uint8Array; they travel as base64.
export async function readBinaryFile(path) { return bytesOfBase64(await (await service('fs')).readBinaryFile(path)); }

function bytesOfBase64(text) {
  if (typeof text !== 'string') throw new Error('Хост прислал не данные файла');
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}
export async function writeTextFile(path, text) { return (await service('fs')).writeTextFile(path, text); }
// bytes: Uint8Array or ArrayBuffer
export async function writeBytes(path, bytes) { return (await service('fs')).writeFile(path, bytes); }
export async function exists(path) { return (await service('fs')).exists(path); }
export async function mkdir(path) { return (await service('fs')).mkdir(path, { recursive: true }); }
export async function documentDir() { return (await service('path')).documentDir(); }
export async function openPath(path) { return (await service('opener')).openPath(path); }
export async function openUrl(url) { return (await service('opener')).openUrl(url); }
// handler gets { event, payload }; resolves to a function that stops listening
export async function listen(name, handler) { return (await service('event')).listen(name, handler); }
// Runs fn (may return a promise) before the host closes the window; the host waits for it.
// Resolves to a function that removes it; in a browser it resolves to a no-op.
export async function onCloseRequested(fn) {
  const s = hostServices();
  if (!s || !s.window) return () => {};
  return s.window.onCloseRequested(fn);
}
// Protected credential storage (the desktop's secret service). A secret is stored under an
// account name; get answers null when none is stored. Missing in a browser.
export const hasCredentialStore = () => typeof hostServices()?.credentials?.get === 'function';
export async function readCredential(account) { return (await service('credentials')).get(String(account)); }
export async function storeCredential(account, secret) { return (await service('credentials')).set(String(account), String(secret)); }
export async function removeCredential(account) { return (await service('credentials')).remove(String(account)); }
