// The features that come as chunks of their own (frame/lazy-feature.js): what loads each,
// how it starts, and the ways the user reaches it before it has loaded. Start-up
// (main.js) registers them at their steps and starts the ones not used yet at its end.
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

const IN_STEP_ORDER = [offlineMaps, raceReport, searchAndRouting, monitoring, gps];

// The end of start-up, before it is done: every feature not used yet, its chunk asked for
// beside the others and started in the order of the steps. Whatever waits for the start-up
// to be done (the host's tests, a user who has seen the page come up) finds them all
// there. A failed chunk has shown its toast; the rest go on.
export async function startRemainingFeatures() {
  const fetched = IN_STEP_ORDER.map((feature) => feature.fetchChunk().then(() => true, () => false));
  for (const [i, feature] of IN_STEP_ORDER.entries()) {
    if (await fetched[i]) await feature.ready().catch(() => {});
  }
}
