// Drives the real host (build/kestrune) through WebKitWebDriver.
//
//   const host = await startHost({ home, config, dialogs, env });
//   await host.exec('return document.title');         // run a function body in the page
//   await host.execAsync('return await __KESTRUNE__.fs.exists(arguments[0])', path);
//   await host.screenshot('build/screenshots/host.png');
//   await host.quit();
//
// Each host gets a temporary HOME (so its XDG folders, local storage and documents are
// its own) unless `home` is given — pass the same `home` twice to test a restart.
// Every host runs sealed: it is always given a configuration (sealedConfig) in which every
// outside endpoint of the installed default and of the test's own `config` points at a
// closed loopback port, so nothing it asks for leaves the machine, not even a name lookup.
// Needs a display: test.sh runs these tests under Xvfb.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, Capabilities } from 'selenium-webdriver';
import { mergeConfig, pointConfigAtLoopback } from '../browser/loopback-servers.js';
import { freePort } from '../../server/harness.js';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const binary = process.env.KESTRUNE_BINARY || path.join(repoRoot, 'build', 'kestrune');

// Where the outside endpoints point: a privileged port that no test server takes, so a
// request there is refused at once.
export const LOOPBACK_SINK = 'http://127.0.0.1:9';

// The installed default the host reads first (beside the binary), else the repository's.
function installedDefaults() {
  const beside = path.join(path.dirname(binary), 'config.json');
  return JSON.parse(readFileSync(existsSync(beside) ? beside : path.join(repoRoot, 'config', 'kestrune.json'), 'utf8'));
}

// The configuration every host of the tests gets: the installed default merged with the
// test's overrides, each outside endpoint (at any depth) moved to LOOPBACK_SINK with its
// host as the first path segment; loopback and empty endpoints stay as they are.
export function sealedConfig(overrides = {}) {
  return pointConfigAtLoopback(mergeConfig(installedDefaults(), overrides), LOOPBACK_SINK);
}

// Ports for WebKitWebDriver and gpsfake come from below the ephemeral range, as the server
// tests' do: with host files running side by side, a port-0 pick could be taken by another
// test's connection before the program binds it.
export { freePort };

// Until a program (`child`, named `name`) listens on the loopback port.
export async function waitForPort(port, child, ms = 10000, name = 'WebKitWebDriver') {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (child.exitCode !== null) throw new Error(`${name} exited with ${child.exitCode}`);
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.end(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${name} did not listen on ${port} within ${ms} ms`);
}

export function tempHome() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'kestrune-home-'));
  mkdirSync(path.join(home, 'Documents'), { recursive: true });
  return home;
}

// options.config: overrides of the configuration, sealed (sealedConfig) and written as the
// file named by KESTRUNE_CONFIG, always; options.dialogs: canned dialog answers (array).
export async function startHost(options = {}) {
  const home = options.home || tempHome();
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_DOCUMENTS_DIR: path.join(home, 'Documents'),
    ...options.env,
  };
  const configFile = path.join(home, 'test-config.json');
  writeFileSync(configFile, JSON.stringify(sealedConfig(options.config)));
  env.KESTRUNE_CONFIG = configFile;
  let dialogsFile = null;
  if (options.dialogs) {
    dialogsFile = path.join(home, 'dialogs.json');
    writeFileSync(dialogsFile, JSON.stringify(options.dialogs));
    env.KESTRUNE_TEST_DIALOGS = dialogsFile;
  }
  const openerLog = path.join(home, 'opener.log');
  env.KESTRUNE_TEST_OPENER_LOG = openerLog;

  const port = await freePort();
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let driverLog = '';
  driverProc.stdout.on('data', (d) => { driverLog += d; });
  driverProc.stderr.on('data', (d) => { driverLog += d; });
  let driver;
  try {
    await waitForPort(port, driverProc);
    const caps = new Capabilities();
    caps.setBrowserName('kestrune');
    // options.binary: another executable (the update tests run a copy they may replace).
    caps.set('webkitgtk:browserOptions', { binary: options.binary || binary, args: ['--automation', ...(options.args || [])] });
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build();
    await driver.manage().setTimeouts({ script: 20000 });
    await waitReady(driver, options.readyTimeout || 20000);
  } catch (e) {
    driverProc.kill('SIGKILL');
    throw new Error(`host did not start: ${e.message}\n${driverLog}`);
  }

  return {
    home, driver, dialogsFile, openerLog, configFile,
    log: () => driverLog,
    exec: (body, ...args) => driver.executeScript(body, ...args),
    // body is an async function body; its result (or thrown error text) comes back
    execAsync: (body, ...args) => driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const args = Array.prototype.slice.call(arguments, 0, -1);
       (async function () { ${body} }).apply(null, args)
         .then((v) => done({ ok: true, value: v === undefined ? null : v }),
               (e) => done({ ok: false, error: String(e && e.message || e) }));`, ...args),
    // From the X server, not WebDriver: under Xvfb the engine's own snapshot can lag behind.
    async screenshot(file) {
      mkdirSync(path.dirname(file), { recursive: true });
      await new Promise((r) => setTimeout(r, 1000)); // let the last change paint
      const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
      const line = tree.split('\n').find((l) => l.includes('Kestrune Desktop v'));
      if (!line) throw new Error('no Kestrune window to capture');
      execFileSync('import', ['-window', line.trim().split(/\s+/)[0], file]);
    },
    async quit() {
      try { await driver.quit(); } catch { /* already gone */ }
      driverProc.kill('SIGTERM');
      const ended = driverProc.exitCode !== null || driverProc.signalCode !== null;
      await new Promise((r) => (ended ? r() : driverProc.once('exit', r)));
      // A host that outlived its driver would keep these pipes, and the test process, open.
      driverProc.stdout.destroy();
      driverProc.stderr.destroy();
    },
  };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Until `fn()` (it may be async) gives a true value, which it returns; fails after `ms`
// naming what was waited for.
export async function until(what, fn, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await sleep(50);
  }
}

// Runs `script` in the page until `expected(result)` holds; fails with the last result.
export async function waitFor(host, script, expected, ms = 4000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await host.exec(script);
    if (expected(last)) return last;
    await sleep(50);
  }
  throw new Error(`waited for ${script}; last: ${JSON.stringify(last)}`);
}

async function waitReady(driver, ms) {
  const end = Date.now() + ms;
  let last = '';
  while (Date.now() < end) {
    try {
      const state = await driver.executeScript('return [location.href, document.readyState, document.documentElement.dataset.ready || ""]');
      last = state.join(' ');
      if (state[2] === '1') return;
    } catch (e) { last = e.message; }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`page not ready within ${ms} ms (last: ${last})`);
}

// A private session bus for one test, ended with it.
export async function sessionBus(t) {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  t.after(() => daemon.kill());
  let out = '';
  return new Promise((resolve, reject) => {
    daemon.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim());
    });
    daemon.once('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
  });
}

// A start of the program from a terminal, as its user: the same HOME and XDG folders as the
// harness gives a host; `cwd` is the terminal's folder. Its dialogs are canned and logged:
// `shown` holds what it showed.
export function startFromTerminal(home, bus, args = [], cwd = home) {
  const dialogs = path.join(home, 'second-dialogs.json');
  writeFileSync(dialogs, '[]');
  const env = {
    ...process.env, HOME: home, DBUS_SESSION_BUS_ADDRESS: bus, KESTRUNE_TEST_DIALOGS: dialogs,
    XDG_CONFIG_HOME: path.join(home, '.config'), XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'), XDG_DOCUMENTS_DIR: path.join(home, 'Documents'),
  };
  delete env.KESTRUNE_CONFIG;
  const r = spawnSync(binary, args, { env, cwd, encoding: 'utf8', timeout: 30000 });
  let shown = [];
  try { shown = readFileSync(`${dialogs}.log`, 'utf8').trim().split('\n').map((l) => JSON.parse(l)); } catch { /* none */ }
  return { status: r.status, signal: r.signal, stderr: r.stderr, shown };
}

// Drags files from a desktop drag source (tests/e2e/host/drag_source.cpp, a window at the top
// left) onto the host's window with real pointer events, and releases over the map once the
// page has seen the drag come; resolves when the drag is over (the source then ends itself).
export async function dragFilesOntoWindow(host, files) {
  const source = spawn(path.join(repoRoot, 'build', 'tests', 'drag_source'), files, { stdio: 'ignore' });
  const ended = new Promise((r) => source.once('exit', r));
  try {
    const xdo = (...a) => execFileSync('xdotool', a.map(String), { timeout: 20000 });
    xdo('search', '--sync', '--onlyvisible', '--name', '^drag-source$');
    await host.exec(`window.__dragOvers = 0;
      if (!window.__dragWatched) { window.__dragWatched = true; window.addEventListener('dragover', () => { window.__dragOvers++; }, true); }`);
    xdo('mousemove', 60, 60);
    xdo('mousedown', 1);
    for (let i = 1; i <= 30; i++) {
      xdo('mousemove', 60 + i * 20, 60 + i * 14);
      await sleep(40); // a hand's pace: the drag starts past its threshold and moves on
    }
    await until('the drag over the page', () => host.exec('return window.__dragOvers > 0'));
    xdo('mouseup', 1);
    await Promise.race([ended, sleep(20000)]);
  } finally {
    source.kill();
  }
}

// The pid of the host process running with this HOME (one, or the test fails).
export function hostPid(home) {
  const pids = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'kestrune'
        && readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`);
    } catch { return false; }
  });
  if (pids.length !== 1) throw new Error(`${pids.length} host processes for ${home}`);
  return Number(pids[0]);
}

// The direct children of a process (the host's web and network processes): [{ pid, comm }].
export function childProcesses(pid) {
  const out = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push({ pid: Number(d), comm: readFileSync(`/proc/${d}/comm`, 'utf8').trim() });
    } catch { /* gone */ }
  }
  return out;
}

// True while the process runs (an ended child waiting to be reaped counts as ended).
export function running(pid) {
  try { return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8')); } catch { return false; }
}

// A waypoint added the way a user does: waypoint mode, a click on the map.
export async function addWaypointByClick(host, dx = 0) {
  await host.driver.findElement({ id: 'btn-wpt' }).click();
  const map = await host.driver.findElement({ id: 'map' });
  await host.driver.actions().move({ origin: map, x: dx, y: 40 }).click().perform();
  await host.driver.findElement({ id: 'btn-hand' }).click();
}

// Closes the host's window as a window manager would and waits until it has gone (the page
// saves its state before the host lets it go); gives whether it went within `ms`.
export async function closeHostWindow(ms = 8000) {
  const windows = () => execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const line = windows().split('\n').find((l) => l.includes('Kestrune Desktop v'));
  if (!line) throw new Error('no Kestrune window to close');
  const id = line.trim().split(/\s+/)[0];
  execFileSync(path.join(repoRoot, 'build', 'tests', 'close_window'), [id]);
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (!windows().includes(`${id} "`)) return true;
    await new Promise((r) => setTimeout(r, 200));
  }
  return false;
}

// Runs the function body in the page until it gives a true value and returns that value;
// fails after `ms` with the last value in the message.
export async function untilInPage(host, body, what, ms = 10000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await host.exec(body);
    if (last) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what} did not happen within ${ms} ms (last: ${JSON.stringify(last)})`);
}

// The offline download's area: D, then a drag of half-size [dx, dy] px across the middle of
// the map with synthetic mouse events, then the settings window's layer, zooms and format.
// `format` and `layer2` null keep the window's own. Gives whether the settings window is open.
export function selectDownloadArea(host, { half = [60, 40], zoomMin = 9, zoomMax = 10, format = null, layer2 = null } = {}) {
  return host.exec(`
    const [dx, dy, zoomMin, zoomMax, format, layer2] = arguments;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'd', code: 'KeyD', bubbles: true }));
    const map = document.getElementById('map');
    const r = map.getBoundingClientRect();
    const at = (type, x, y) => map.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, buttons: 1,
      clientX: r.left + r.width / 2 + x, clientY: r.top + r.height / 2 + y }));
    at('mousedown', -dx, -dy); at('mousemove', 0, 0); at('mousemove', dx, dy); at('mouseup', dx, dy);
    const z = (id, v) => { const s = document.getElementById(id); s.value = v; s.dispatchEvent(new Event('change')); };
    z('dl-layer-select', 'OpenTopoMap'); z('dl-zoom-min', String(zoomMin)); z('dl-zoom-max', String(zoomMax));
    if (format) z('dl-format', format);
    if (layer2 !== null) z('dl-layer2-select', layer2);
    return document.getElementById('modal-download-settings').classList.contains('open');`, half[0], half[1], zoomMin, zoomMax, format, layer2);
}
