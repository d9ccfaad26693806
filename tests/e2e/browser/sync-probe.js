// Sync pages against the real build/kestrune-server on loopback. Each page gets its own
// server process on a shared data folder (two processes may share one), allowing the
// page's own origin, so two browser profiles are two installations of one account.
import { startProbePage, NO_TILES } from './probe-page.js';
import { recordToasts } from './frame-probe.js';
import { startServer, tempDir, runCli } from '../../server/harness.js';

export { tempDir, runCli };

/** Opens the sync probe; options.server: extra server args; options.serverUp false: none. */
export async function startSyncPage(browser, t, dataDir, options = {}) {
  let server = null;
  const { serverArgs = [], ...pageOptions } = options;
  const app = await startProbePage(browser, t, 'sync', { ...NO_TILES, ...pageOptions }, {
    setup: async (a) => {
      server = await startServer({ dataDir, config: { allowedOrigins: [new URL(a.baseUrl).origin] }, args: serverArgs });
      t.after(() => server.stop());
      a.config.syncServer = server.url;
    },
  });
  app.server = server;
  await recordToasts(app.page);
  return app;
}

export const syncEval = (app, fn, arg) => app.page.evaluate(fn, arg);

/** The window's status texts. */
export const syncView = (app) => app.page.evaluate(() => ({
  status: document.getElementById('sync-status-text').textContent,
  online: document.getElementById('sync-dot').classList.contains('online'),
  last: document.getElementById('sync-last-time').textContent,
  email: document.getElementById('sync-email-status').textContent,
  info: document.getElementById('sync-server-info').textContent,
  keyPlace: document.getElementById('sync-key-place').textContent,
}));

/** Opens the window, types the address and presses "Привязать"; waits for the answer. */
export async function bind(app, email) {
  await app.page.click('#btn-sync');
  await app.page.fill('#sync-email', email);
  await app.page.click('#sync-register');
  await app.page.waitForFunction(() => !/Регистрация/.test(document.getElementById('sync-email-status').textContent)
    && document.getElementById('sync-email-status').textContent !== '');
}

/** Waits until the status text is no longer one of the "…" ones. */
export const settled = (app) => app.page.waitForFunction(() => !/\.\.\.$/.test(document.getElementById('sync-status-text').textContent));

/** A few records of every kind. */
export const fillData = (app, tag) => app.page.evaluate((tg) => {
  const s = window.__sync;
  s.addWaypoint({ lat: 55.75, lng: 37.6 }, `${tg} КП1`, { silent: true });
  s.addWaypoint({ lat: 55.76, lng: 37.61 }, `${tg} КП2`, { silent: true });
  s.createTrackFromPoints([{ lat: 55, lng: 37 }, { lat: 55.1, lng: 37.1 }], `${tg} трек`);
  s.createRouteFromPoints([{ lat: 56, lng: 38 }, { lat: 56.1, lng: 38.1 }], `${tg} маршрут`, ['A', 'B']);
  s.store.importedGpxFiles.push({ name: `${tg}.gpx`, content: '<gpx/>', importedAt: new Date().toISOString(), source: 'desktop', syncedAt: null });
}, tag);

export const dataNames = (app) => app.page.evaluate(() => {
  const s = window.__sync.store;
  return {
    waypoints: s.waypoints.map((w) => w.name),
    tracks: s.tracks.map((x) => x.name),
    routes: s.routes.map((x) => x.name),
    gpx: s.importedGpxFiles.map((f) => f.name),
  };
});
