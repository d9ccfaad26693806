// The features that come as chunks of their own (frame/lazy-feature.js): what loads each,
// how it starts, and the ways the user reaches it before it has loaded. Start-up
// (main.js) registers them at their steps; after start-up they load in idle time, in
// the order of those steps.
import { lazyFeature } from './frame/lazy-feature.js';

export const offlineMaps = lazyFeature({
  title: 'Офлайн карты',
  load: () => import('./offline/index.js'),
  start: (m) => m.initOfflineMaps(),
  actions: ['startAreaSelect'],
  windows: ['modal-offline', 'modal-download-settings'],
});

export const raceReport = lazyFeature({
  title: 'Race Report',
  load: () => import('./report/index.js'),
  start: (m) => m.initRaceReport(),
  actions: ['rrOpenDialog'],
  windows: ['modal-race-report'],
});

export const sync = lazyFeature({
  title: 'Облачная синхронизация',
  load: () => import('./sync/index.js'),
  start: (m) => m.initSync(),
  actions: ['openSyncModal'],
  windows: ['modal-sync'],
});

export const searchAndRouting = lazyFeature({
  title: 'Поиск и маршрут по дорогам',
  load: () => import('./search/index.js'),
  start: (m) => m.initSearchAndRouting(),
  actions: ['routingFromHere', 'routingToHere'],
  windows: ['modal-routing'],
  elements: [['search-input', ['focus', 'input', 'keydown']], ['search-clear', ['click']]],
});

export const monitoring = lazyFeature({
  title: 'Мониторинг участников',
  load: () => import('./live/index.js'),
  start: (m) => m.initLive(),
  actions: ['toggleLive'],
});

export const gps = lazyFeature({
  title: 'GPS-приёмник',
  load: () => import('./gnss/index.js'),
  start: (m) => m.initGnss(),
  actions: ['toggleGnss', 'guideTo'],
});

const IN_STEP_ORDER = [offlineMaps, raceReport, sync, searchAndRouting, monitoring, gps];

// After start-up, once the page is idle: every feature not yet used, one after another, so
// that the first use later finds it ready. A failed one has shown its toast; the rest go on.
export function loadFeaturesWhenIdle() {
  const idle = globalThis.requestIdleCallback
    ? (fn) => globalThis.requestIdleCallback(fn, { timeout: 1000 })
    : (fn) => setTimeout(fn, 50);
  idle(async () => {
    for (const feature of IN_STEP_ORDER) await feature.ready().catch(() => {});
  });
}
