// The whole version-1 document from the stored parts' rules, without the page: a document
// from plain data (buildAppState) and the clean plan a document gives (planStateApply), in
// the shapes tests and tools use. The page itself goes through the registered parts
// (frame/state/stored-parts.js); both take the same rules, so both read and write alike.
import {
  inDocumentOrder, collectDocument, checkDocument, partOf, registerStoredPart,
} from './frame/state/stored-parts.js';
import { isObject, writeMapView, readMap, settingsForDocument, readSettings } from './frame/state/state-doc.js';
import { waypointRules } from './waypoints/stored-rules.js';
import { trackRules } from './tracks/stored-rules.js';
import { routeRules } from './routes/stored-rules.js';
import { gpxFileRules } from './formats/stored-rules.js';

export { parseStateText, isAppState, settingsForDocument } from './frame/state/state-doc.js';
export { writtenIcon } from './waypoints/stored-rules.js';

const FEATURE_RULES = [...waypointRules, trackRules, routeRules, gpxFileRules];
const nothing = () => {};

// The parts over plain data: map { center, zoom, layer }, data with the store's field
// names, settings as raw control values.
function plainParts({ map, data, settings } = {}) {
  const d = data || {};
  return [
    { key: 'map', collect: () => writeMapView(map), check: (v) => readMap(v), apply: nothing, clear: nothing },
    { key: 'settings', collect: () => settingsForDocument(settings), check: (v) => readSettings(v), apply: nothing, clear: nothing },
    ...FEATURE_RULES.map((r) => partOf(r, d, { apply: nothing, clear: nothing })),
  ];
}

const partsOver = (input) => inDocumentOrder(plainParts(input));

/**
 * Registers the parts over plain data (as `buildAppState` takes it) as the page registers its
 * own, so that what goes through the registry (sync's kinds, its base, the pull merge) works
 * without the page: for tests and tools, once per process.
 */
export function registerPlainParts(input) {
  for (const part of plainParts(input)) registerStoredPart(part);
}

/** A new AppState from plain data (a track being drawn for the first time is left out). */
export const buildAppState = (input) => collectDocument(partsOver(input));

/**
 * The clean plan of a document (never throws for an object). `current` holds the values
 * a document may leave unchanged ({ waypointSetIdCounter, activeSetId }); `now` the ISO time
 * for a kept file without import time. { sets, activeSetId, waypoints ({ record, inSet,
 * show }), tracks, routes, counters, settings, gpxFiles, map, skipped, repaired }.
 */
export function planStateApply(doc, current = {}, now = new Date(0).toISOString()) {
  const skipped = { waypointSets: 0, waypoints: 0, tracks: 0, routes: 0, gpxFiles: 0, points: 0 };
  const { checked: c, repaired } = checkDocument(isObject(doc) ? doc : {}, { current, now, skipped }, partsOver());
  return {
    sets: c.waypointSets.list,
    activeSetId: c.activeSetId,
    waypoints: c.waypoints.list,
    tracks: c.tracks.list,
    routes: c.routes.list,
    counters: {
      wpCounter: c.waypoints.counter,
      trackIdCounter: c.tracks.counter,
      routeIdCounter: c.routes.counter,
      waypointSetIdCounter: c.waypointSets.counter,
    },
    settings: c.settings,
    gpxFiles: c.gpxFiles,
    map: c.map,
    skipped,
    repaired,
  };
}
