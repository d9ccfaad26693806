// Routes' stored part as the page registers it (docs/persistence.md): the routes with their
// lines and labels.
import { store } from '../store.js';
import { registerStoredPart, partOf } from '../frame/state/stored-parts.js';
import { routeRules } from './stored-rules.js';
import { createRouteFromPoints, removeRouteMapObjects, endBuildingOfRemovedRoute } from './routes.js';
import { dropBrokenRecords, pointsOfLines } from '../tracks/stored.js';

function applyRoutes({ list, counter }, ctx) {
  if (!list.length) return;
  for (const e of list) {
    const before = store.routes.length;
    try {
      const r = createRouteFromPoints(e.points, e.name, e.labels, { color: e.color });
      r.id = e.id;
      r.source = e.source;
      r.syncedAt = e.syncedAt;
    } catch (err) {
      console.warn('Route not restored:', err);
      dropBrokenRecords(store.routes, before, removeRouteMapObjects);
      ctx.skip('routes');
    }
  }
  store.routeIdCounter = counter;
}

// A route being built ends with its record.
function clearRoutes() {
  for (const r of store.routes) removeRouteMapObjects(r);
  store.routes.length = 0;
  store.routeIdCounter = 1;
  endBuildingOfRemovedRoute();
}

export function registerRoutePart() {
  registerStoredPart(partOf(routeRules, store, {
    apply: applyRoutes,
    clear: clearRoutes,
    fit: () => pointsOfLines(store.routes, (r) => !r._hidden),
    count: { label: 'Маршрутов', now: () => store.routes.length }, // a route being built counts
  }));
}
