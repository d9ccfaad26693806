// The libraries the page loads by script: Leaflet, which start-up loads once the first
// frame is on screen, and those that start-up does not need, loaded the first time a
// feature asks for them: SQLite (sql.js and its wasm) for offline packages, Chart.js with
// its annotation plug-in for the race report. The files come from the page's own origin
// (carried in the executable, so this works offline). Each loader loads once and hands
// every caller the same promise; a failed load rejects with a message the feature can
// show, and the next call tries again.
const LEAFLET_LOAD_FAILED = 'Не удалось загрузить библиотеку карты';
export const SQLITE_LOAD_FAILED = 'Не удалось загрузить библиотеку SQLite';
export const CHARTS_LOAD_FAILED = 'Не удалось загрузить библиотеку графиков';

const pending = new Map();

function once(name, load) {
  if (!pending.has(name)) {
    const promise = load();
    pending.set(name, promise);
    promise.catch(() => { if (pending.get(name) === promise) pending.delete(name); });
  }
  return pending.get(name);
}

// A classic script by relative name; resolves when it has run. `present` tells that an
// earlier (partly failed) attempt has already run it.
function addScript(src, present) {
  if (present()) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const el = document.createElement('script');
    el.src = src;
    el.onload = () => resolve();
    el.onerror = () => {
      el.remove();
      reject(new Error(`${src} не загружен`));
    };
    document.head.append(el);
  });
}

function failWith(message) {
  return (cause) => { throw new Error(message, { cause }); };
}

// Resolves to L. index.html preloads the file, so this runs what is already fetched.
export function loadLeaflet() {
  return once('leaflet', () => addScript('leaflet.js', () => typeof globalThis.L === 'object')
    .then(() => globalThis.L)
    .catch(failWith(LEAFLET_LOAD_FAILED)));
}

async function fetchBytes(src) {
  const res = await fetch(src);
  if (!res.ok) throw new Error(`${src}: ${res.status}`);
  return res.arrayBuffer();
}

// Resolves to the sql.js module (SQL.Database and the rest). The wasm is fetched here and
// handed over: sql.js's own fetch of it never settles when the request fails.
export function loadSqlJs() {
  return once('sql.js', () => Promise.all([
    addScript('sql-wasm.js', () => typeof globalThis.initSqlJs === 'function'),
    fetchBytes('sql-wasm.wasm'),
  ])
    .then(([, wasmBinary]) => globalThis.initSqlJs({ wasmBinary }))
    .catch(failWith(SQLITE_LOAD_FAILED)));
}

// Resolves to Chart with the annotation plug-in registered.
export function loadCharts() {
  return once('charts', () => addScript('chart.umd.js', () => typeof globalThis.Chart === 'function')
    .then(() => addScript('chartjs-plugin-annotation.min.js', () => Boolean(globalThis.Chart.registry.plugins.get('annotation'))))
    .then(() => {
      const { Chart } = globalThis;
      if (!Chart || !Chart.registry.plugins.get('annotation')) throw new Error('Chart.js не зарегистрировал annotation');
      return Chart;
    })
    .catch(failWith(CHARTS_LOAD_FAILED)));
}
