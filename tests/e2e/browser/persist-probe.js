// The persistence tests' page: the page's own template and style with a bundle whose
// entry is persist-probe-entry.js (window.__persistProbe), served beside the built page
// as /persist-probe.html. With `host` the page also gets a stand-in for the native
// host's services, kept in this process so that its files outlive a reload:
//
//   const host = fakeHost({ opener: 'missing' });
//   const app = await startPersistProbe(browser, t, { host, clock: { time: ... } });
//   host.files.get(host.stateFile)   // what the page wrote to session.json
//   await closeWindow(app.page)      // the host's close request: runs the page's handlers
//
// fakeHost options: documents (the documents folder), documentDir ('ok' | 'fail'),
// opener ('ok' | 'missing' | 'fail'), failWrites (writes reject), stallWrites (writes
// never finish, as when the process is killed while the host writes; both may be
// changed on host.options while the page runs).
// The real host is exercised by tests/e2e/host/persist.test.js.
import { startProbePage } from './probe-page.js';

export function fakeHost(options = {}) {
  const documents = options.documents || '/home/tester/Documents';
  const host = {
    options: { documentDir: 'ok', opener: 'ok', failWrites: false, stallWrites: false, ...options, documents },
    files: new Map(),
    dirs: new Set(['/', '/home', '/home/tester', documents]),
    opened: [],
    writes: [],
    workDir: documents.replace(/\/$/, '') + '/Kestrune',
    get stateFile() { return this.workDir + '/session.json'; },
  };
  const parent = (p) => p.replace(/\/[^/]+$/, '') || '/';
  host.handle = (op, args) => {
    const [p] = args;
    switch (op) {
      case 'documentDir':
        if (host.options.documentDir === 'fail') throw new Error('Папка документов недоступна');
        return documents;
      case 'exists': return host.dirs.has(p) || host.files.has(p);
      case 'mkdir': {
        if (host.files.has(p)) throw new Error(`${p}: это файл`);
        for (let d = p; d !== '/' && !host.dirs.has(d); d = parent(d)) host.dirs.add(d);
        return null;
      }
      case 'readTextFile':
        if (!host.files.has(p)) throw new Error(`${p}: нет такого файла`);
        return host.files.get(p);
      case 'writeTextFile':
        if (host.options.stallWrites) return new Promise(() => {});
        if (host.options.failWrites) throw new Error(`${p}: нет места на диске`);
        if (!host.dirs.has(parent(p))) throw new Error(`${p}: нет такой папки`);
        host.files.set(p, args[1]);
        host.writes.push(p);
        return null;
      case 'openPath':
        if (host.options.opener === 'fail') throw new Error('Не удалось открыть');
        host.opened.push(p);
        return null;
      default: throw new Error(`fake host: ${op}`);
    }
  };
  return host;
}

// Runs in the page before its scripts: the service object, the command channel and the
// window's close request, all answered by the test process.
function installFakeHost({ opener }) {
  const call = (op, ...args) => window.__fakeHostCall(op, args);
  const closeHandlers = [];
  const services = {
    fs: {
      exists: (p) => call('exists', p),
      mkdir: (p, o) => call('mkdir', p, o),
      readTextFile: (p) => call('readTextFile', p),
      writeTextFile: (p, text) => call('writeTextFile', p, text),
    },
    path: { documentDir: () => call('documentDir') },
    // Its answers are counted, so that a test knows when the page has one.
    opener: opener === 'missing' ? { openUrl: () => Promise.resolve() } : {
      openPath: (p) => call('openPath', p).finally(() => { window.__openerAnswers = (window.__openerAnswers || 0) + 1; }),
    },
    window: {
      onCloseRequested(fn) {
        closeHandlers.push(fn);
        return Promise.resolve(() => {});
      },
    },
  };
  Object.defineProperty(window, '__KESTRUNE__', { value: services });
  Object.defineProperty(window, '__KESTRUNE_IPC__', { value: (cmd) => Promise.reject(new Error(`Неизвестная команда: ${cmd}`)) });
  window.__fakeHostClose = async () => { for (const fn of closeHandlers) await fn(); };
}

// browser: the object from useBrowser(); options as for startPage plus `host`. The
// introduction is marked done unless the test's storage says otherwise. Does not wait
// for the end of the start-up (waitStartup does). app.warnings collects console warnings.
export function startPersistProbe(browser, t, options = {}) {
  return startProbePage(browser, t, 'persist', options, {
    waitStartup: false,
    setup: async (a) => {
      a.warnings = [];
      a.page.on('console', (m) => { if (m.type() === 'warning') a.warnings.push(m.text()); });
      if (options.host) {
        await a.context.exposeBinding('__fakeHostCall', (_source, op, args) => options.host.handle(op, args));
        await a.context.addInitScript(installFakeHost, { opener: options.host.options.opener });
      }
    },
  });
}

/** Waits until the asynchronous start-up (working folder, restore) is through. */
export async function waitStartup(page) {
  await page.waitForFunction(() => document.documentElement.dataset.startup === 'done', null, { polling: 50 });
}

/** The host's close request, as when the user closes the window. */
export const closeWindow = (page) => page.evaluate(() => window.__fakeHostClose());

// From now on every toast text shown lands in window.__toasts (read with toastsShown).
export async function recordToasts(page) {
  await page.evaluate(() => {
    window.__toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => { if (el.textContent) window.__toasts.push(el.textContent); })
      .observe(el, { childList: true, characterData: true, subtree: true });
  });
}

export const toastsShown = (page) => page.evaluate(() => window.__toasts.splice(0));

// A test-side picture of the page's data: what the user would see preserved.
export function dataSummary(page) {
  return page.evaluate(() => {
    const { store } = window.__persistProbe;
    const map = store.map;
    const onMap = (layer) => !!(layer && map.hasLayer(layer));
    return {
      sets: store.waypointSets.map((s) => ({ id: s.id, name: s.name, visible: s.visible, members: s.waypoints.map((w) => w.num) })),
      activeSetId: store.activeSetId,
      waypoints: store.waypoints.map((w) => ({
        num: w.num, name: w.name, desc: w.desc, icon: w.icon, color: w.color, radius: w.radius, lat: w.lat, lng: w.lng,
        setId: w.setId, onMap: onMap(w.marker), circle: onMap(w.circle),
      })),
      tracks: store.tracks.map((t) => ({
        id: t.id, name: t.name, color: t.color, width: t.width, pointSize: t.pointSize, visible: t.visible,
        points: t.points.length, pointsData: t.pointsData,
      })),
      routes: store.routes.map((r) => ({ id: r.id, name: r.name, color: r.color, points: r.points.length, labels: r.labels })),
      gpxFiles: store.importedGpxFiles.length,
      counters: [store.wpCounter, store.trackIdCounter, store.routeIdCounter, store.waypointSetIdCounter],
      undo: store.undoStack.length,
      layer: store.currentBaseLayerName,
    };
  });
}
