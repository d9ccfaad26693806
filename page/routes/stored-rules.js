// The stored part of routes (docs/persistence.md): written from the plain records and read
// back into clean values, each label with its point. No DOM.
import { routeColorForId, restoredIdCounter } from '../core/records.js';
import {
  DEFAULT_SOURCE, isObject, isText, listOf, textOr, sourceOf, syncedAtOf, readSyncedAt, writePoints,
  LINE_TYPES, wrongType, wrongFields, assignIds, colourOr, isPosition, objectsOf,
} from '../frame/state/state-doc.js';
import { syncById } from '../frame/state/sync-entry.js';

const ROUTE_TYPES = { ...LINE_TYPES, labels: Array.isArray };

function writeRoute(r) {
  return {
    id: r.id,
    name: r.name,
    color: r.color,
    points: writePoints(r.points),
    labels: Array.isArray(r.labels) ? r.labels.slice() : [],
    source: sourceOf(r),
    syncedAt: syncedAtOf(r),
  };
}

function checkRoutes(value, ctx) {
  const entries = objectsOf(value, 'routes', ctx);
  const ids = assignIds(entries, 'id');
  const list = entries.map((e, i) => {
    const id = ids[i];
    const src = listOf(e.points);
    const labelsIn = listOf(e.labels);
    ctx.repair(wrongFields(e, ROUTE_TYPES));
    const points = [];
    const labels = [];
    // A label belongs to its point: both go together when the point is unreadable.
    for (let j = 0; j < src.length; j++) {
      const p = src[j];
      if (!isPosition(p)) {
        ctx.skip('points');
        continue;
      }
      points.push({ lat: p.lat, lng: p.lng });
      if (j < labelsIn.length) {
        if (wrongType(labelsIn[j], isText)) ctx.repair();
        labels.push(textOr(labelsIn[j], ''));
      }
    }
    return {
      id,
      points,
      labels,
      name: textOr(e.name, '') || 'Маршрут ' + id,
      color: colourOr(e.color, routeColorForId(id)),
      source: textOr(e.source, '') || DEFAULT_SOURCE,
      syncedAt: readSyncedAt(e),
    };
  });
  const counters = isObject(ctx.doc.counters) ? ctx.doc.counters : {};
  return { list, counter: restoredIdCounter(counters.routeIdCounter, ids) };
}

/** The rules of the part; a route being built is kept. */
export const routeRules = {
  key: 'routes',
  write: (data) => listOf(data.routes).map(writeRoute),
  check: checkRoutes,
  holdsData: (value) => listOf(value).length > 0,
  counter: { name: 'routeIdCounter', of: (data) => data.routeIdCounter },
  sync: {
    ...syncById({ kind: 'routes', id: 'id', tag: 'i', counter: 'routeIdCounter' }),
    tick: { label: '⚑ Маршруты', countId: 'sync-rte-count', of: (data) => listOf(data.routes).length },
    words: { nouns: ['маршрут', 'маршрута', 'маршрутов'], summary: (n) => `${n} маршрутов` },
  },
};
