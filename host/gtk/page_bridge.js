// Injected by the host at document start, top frame of the app's own scheme only.
// Defines the service object (__KESTRUNE__), the command channel (__KESTRUNE_IPC__) and the
// installation configuration (__KESTRUNE_CONFIG__). The host fills in TOKEN, CONFIG and
// APP_ROOT (the app's own pages' address, host/gtk/app.h).
(() => {
  'use strict';
  const APP_ROOT = /*APP_ROOT*/'';
  if (!APP_ROOT || !location.href.startsWith(APP_ROOT) || window.top !== window) return;
  const TOKEN = /*TOKEN*/'';
  const CONFIG = /*CONFIG*/{};
  // Whether the page's first font is installed (host/core/page_font.h). Without it the page asks
  // for the system sans-serif alone, which is what it would show anyway, and the engine skips
  // looking the missing family up at every text size. The document element exists already:
  // the engine runs this script as the parser inserts it.
  if (!/*PAGE_FONT_INSTALLED*/true && document.documentElement) document.documentElement.dataset.pageFont = 'system';
  // Everything that sees the token is taken now, before any page script can replace a global
  // (JSON.stringify, fetch) to read it.
  const channel = window.webkit.messageHandlers.kestrune;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const fetchHost = window.fetch.bind(window);
  const encodePath = encodeURIComponent;

  const asError = (e) => (e instanceof Error ? e : new Error(typeof e === 'string' ? e : (e && e.message) || String(e)));

  function call(service, op, args) {
    let pending;
    try {
      pending = post(stringify({ token: TOKEN, service, op, args: args || {} }));
    } catch (e) {
      return Promise.reject(asError(e));
    }
    return Promise.resolve(pending).then(
      (r) => (typeof r === 'string' && r !== '' ? JSON.parse(r) : null),
      (e) => { throw asError(e); });
  }

  function toBytes(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (Array.isArray(data)) return Uint8Array.from(data);
    throw new Error('writeFile ждёт байты (Uint8Array, ArrayBuffer или массив)');
  }

  // Bytes travel as the body of a POST to the app's own scheme: no base64, no copies in JSON.
  async function writeFile(path, data) {
    const res = await fetchHost(APP_ROOT + '__host/write-file', {
      method: 'POST',
      headers: { 'X-Kestrune-Token': TOKEN, 'X-Kestrune-Path': encodePath(String(path)) },
      body: toBytes(data),
    });
    if (!res.ok) throw new Error((await res.text()) || `Запись не удалась (${res.status})`);
  }

  function base64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }

  const listeners = new Map();
  let nextListenerId = 1;
  function dispatch(event, payload) {
    for (const [, entry] of listeners) {
      if (entry.event !== event) continue;
      try { entry.handler({ event, id: entry.id, payload }); } catch (e) { console.error(e); }
    }
  }

  // Work the page must finish before the window closes (saving the state); the host
  // waits for it, a few seconds at most, then closes.
  const closeHandlers = new Set();
  async function beforeClose() {
    await Promise.allSettled([...closeHandlers].map((fn) => Promise.resolve().then(fn)));
    return true;
  }

  const frozen = (o) => Object.freeze(o);
  const services = frozen({
    dialog: frozen({
      open: (options) => call('dialog', 'open', options),
      save: (options) => call('dialog', 'save', options),
      message: (text, options) => call('dialog', 'message', { ...(options || {}), text: String(text) }),
      ask: (text, options) => call('dialog', 'ask', { ...(options || {}), text: String(text) }),
    }),
    fs: frozen({
      exists: (path) => call('fs', 'exists', { path }),
      mkdir: (path, options) => call('fs', 'mkdir', { path, recursive: !options || options.recursive !== false }),
      readTextFile: (path) => call('fs', 'readTextFile', { path }),
      readBinaryFile: (path) => call('fs', 'readBinaryFile', { path }),
      writeTextFile: (path, text) => call('fs', 'writeTextFile', { path, text: String(text) }),
      writeFile,
      writeFileBase64: (path, data) => call('fs', 'writeFile', { path, base64: base64(toBytes(data)) }),
    }),
    // Offline tile packages: written on disk as the tiles come (host/core/tile_package_writer.h), and
    // read in place to be shown on the map (host/core/tile_package_reader.h).
    tiles: frozen({
      // options: { job (what was asked for, kept in the package), resume (continue the package at path),
      // refresh (with resume: a tile added where one is replaces it) }
      open: (path, format, zMin, zMax, options) => call('tiles', 'open', {
        path: String(path), format: String(format), zMin, zMax,
        ...(options && options.job ? { job: options.job } : {}), ...(options && options.resume ? { resume: true } : {}),
        ...(options && options.resume && options.refresh ? { refresh: true } : {}),
      }),
      // The positions of the area's ranges that the package does not hold yet, and with
      // staleBefore (seconds since 1970) those it holds from before that time.
      missing: (id, ranges, staleBefore) => call('tiles', 'missing', {
        id, ranges, ...(Number.isInteger(staleBefore) ? { staleBefore } : {}),
      }),
      add: (id, x, y, z, bytes) => call('tiles', 'add', { id, x, y, z, base64: base64(toBytes(bytes)) }),
      finish: (id) => call('tiles', 'finish', { id }),
      discard: (id) => call('tiles', 'discard', { id }),
      // The host fetches tiles for the page: the web view withholds answers without CORS headers.
      fetch: (url) => call('tiles', 'fetch', { url: String(url) })
        .then((a) => ({ status: a.status, contentType: a.contentType, bytes: fromBase64(a.base64) })),
      // A download without blending runs in the host: positions in, counts out.
      enqueue: (id, tasks) => call('tiles', 'enqueue', { id, tasks }),
      progress: (id) => call('tiles', 'progress', { id }),
      stop: (id) => call('tiles', 'stop', { id }),
      // Packages of downloads an earlier run did not finish: kept under their name or removed.
      leftovers: () => call('tiles', 'leftovers'),
      keepLeftover: (path) => call('tiles', 'keepLeftover', { path: String(path) }),
      removeLeftover: (path) => call('tiles', 'removeLeftover', { path: String(path) }),
      load: (path) => call('tiles', 'load', { path: String(path) }),
      list: () => call('tiles', 'list'),
      close: (id) => call('tiles', 'close', { id: String(id) }),
      // The positions an open package holds at zoom z: { z, xy: [x0, y0, …], truncated }.
      index: (id, z) => call('tiles', 'index', { id: String(id), z }),
    }),
    path: frozen({
      documentDir: () => call('path', 'documentDir'),
    }),
    event: frozen({
      listen(event, handler) {
        const id = nextListenerId++;
        listeners.set(id, { id, event: String(event), handler });
        return Promise.resolve(() => { listeners.delete(id); });
      },
      emit: (event, payload) => call('event', 'emit', { event: String(event), payload: payload === undefined ? null : payload }),
    }),
    opener: frozen({
      openUrl: (url) => call('opener', 'openUrl', { url: String(url) }),
      openPath: (path) => call('opener', 'openPath', { path: String(path) }),
    }),
    credentials: frozen({
      get: (account) => call('credentials', 'get', { account: String(account) }),
      set: (account, secret) => call('credentials', 'set', { account: String(account), secret: String(secret) }),
      remove: (account) => call('credentials', 'remove', { account: String(account) }),
    }),
    // The GPS receiver (host/gtk/gnss_service.cpp): fixes come as events "gnss-fix" and
    // "gnss-status".
    gnss: frozen({
      devices: () => call('gnss', 'devices'),
      start: (options) => call('gnss', 'start', options || {}),
      stop: () => call('gnss', 'stop'),
      status: () => call('gnss', 'status'),
    }),
    process: frozen({}),
    window: frozen({
      onCloseRequested(handler) {
        closeHandlers.add(handler);
        return () => closeHandlers.delete(handler);
      },
    }),
    core: frozen({
      invoke: (cmd, args) => call('core', 'invoke', { cmd: String(cmd), args: args || {} }),
    }),
  });

  const define = (name, value) => Object.defineProperty(window, name, { value, writable: false, configurable: false, enumerable: false });
  define('__KESTRUNE__', services);
  define('__KESTRUNE_IPC__', (cmd, args) => services.core.invoke(cmd, args));
  define('__KESTRUNE_CONFIG__', CONFIG);
  define('__KESTRUNE_DISPATCH__', dispatch);
  define('__KESTRUNE_BEFORE_CLOSE__', beforeClose);

  function fromBase64(text) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  // Files dropped from the desktop, read by the host: their bytes come first, in parts under a
  // key per file, then the call that dispatches an ordinary drop event at the point. A file of
  // a kind the page does not load comes by name alone (the page refuses it by its name); one
  // the host would not read comes with the reason, which the event carries as
  // kestruneRefused: [{ name, reason }]. A tile package comes by its path, as kestrunePaths:
  // [{ name, path }] (the host reads it in place).
  const dropParts = new Map();
  define('__KESTRUNE_DROP_PART__', (key, base64) => {
    if (!dropParts.has(key)) dropParts.set(key, []);
    dropParts.get(key).push(fromBase64(base64));
  });
  // The files of one handover as the page takes them: File objects, refusals, package paths.
  function handedFiles(files) {
    const loaded = [];
    const refused = [];
    const packages = [];
    for (const f of files) {
      const parts = dropParts.get(f.key) || [];
      dropParts.delete(f.key);
      if (typeof f.path === 'string') packages.push({ name: f.name, path: f.path });
      else if (typeof f.error === 'string') refused.push({ name: f.name, reason: f.error });
      else loaded.push(new File(parts, f.name));
    }
    return { files: loaded, refused: Object.freeze(refused), packages: Object.freeze(packages) };
  }
  define('__KESTRUNE_DROP_FILES__', (x, y, files) => {
    const handed = handedFiles(files);
    const transfer = new DataTransfer();
    for (const file of handed.files) transfer.items.add(file);
    const target = document.elementFromPoint(x, y) || document.body;
    const init = { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer: transfer };
    const event = new DragEvent('drop', init);
    Object.defineProperty(event, 'kestruneRefused', { value: handed.refused });
    Object.defineProperty(event, 'kestrunePaths', { value: handed.packages });
    target.dispatchEvent(event);
  });

  // Files given to the program to open (its command line, or a later start's) come the same
  // way and end in the event "kestrune-open-files" on the window, its detail
  // { files, refused, packages } as above. It waits for the page's start-up to be done: the
  // session restored then would replace what the files load.
  const opened = [];
  const started = () => document.documentElement.dataset.startup === 'done';
  let waitingForStart = null;
  function handOverOpened() {
    if (!started()) {
      if (!waitingForStart) {
        waitingForStart = new MutationObserver(handOverOpened);
        waitingForStart.observe(document.documentElement, { attributes: true, attributeFilter: ['data-startup'] });
      }
      return;
    }
    if (waitingForStart) waitingForStart.disconnect();
    waitingForStart = null;
    while (opened.length) window.dispatchEvent(new CustomEvent('kestrune-open-files', { detail: opened.shift() }));
  }
  define('__KESTRUNE_OPEN_FILES__', (files) => {
    opened.push(handedFiles(files));
    handOverOpened();
  });

  // Native dialogs instead of the engine's own: alert shows a message box, confirm asks
  // and answers asynchronously (a promise of true or false).
  window.alert = (text) => { services.dialog.message(text === undefined ? '' : text).catch(() => {}); };
  window.confirm = (text) => services.dialog.ask(text === undefined ? '' : text).catch(() => false);

  // A link meant for a new window (or clicked with Ctrl or Shift) goes to the desktop's handler.
  document.addEventListener('click', (e) => {
    const a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!a) return;
    if (a.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    if (!/^(https?|mailto|tel):/i.test(a.href)) return;
    e.preventDefault();
    services.opener.openUrl(a.href).catch((err) => console.warn(err));
  }, true);
})();
