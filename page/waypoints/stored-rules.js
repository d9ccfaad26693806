// The stored parts of waypoints (docs/persistence.md): the sets, the active set and the
// waypoints, written from the plain records and read back into clean values. No DOM.
import { garminToEmoji, isSymbolName, DEFAULT_ICON } from '../core/symbols.js';
import {
  DEFAULT_WAYPOINT_COLOR, resolveActiveSet, restoredWpCounter, restoredSetIdCounter, waypointEleTime,
} from '../core/records.js';
import {
  DEFAULT_SOURCE, isObject, isNum, isPositiveInt, listOf, textOr, sourceOf, syncedAtOf, readSyncedAt,
  isText, isString, isBool, wrongType, wrongFields, colourOr,
} from '../frame/state/state-doc.js';
import { syncById } from '../frame/state/sync-entry.js';

const SET_TYPES = { name: isText, visible: isBool };
const WAYPOINT_TYPES = {
  name: isText, desc: isText, icon: isText, color: isString, radius: isNum, num: isNum, setId: isNum,
  ele: isNum, time: isString, source: isText, syncedAt: isString,
};

/** The icon as written: a device symbol name becomes its symbol when the table has one. */
export const writtenIcon = (icon) => (isSymbolName(icon) ? garminToEmoji(icon) : icon);

function writeWaypoint(wp) {
  const e = { lat: wp.lat, lng: wp.lng, name: wp.name };
  if (wp.desc) e.desc = wp.desc;
  e.icon = writtenIcon(wp.icon);
  e.color = wp.color;
  e.radius = wp.radius;
  e.num = wp.num;
  if (wp.setId != null) e.setId = wp.setId;
  Object.assign(e, waypointEleTime(wp));
  e.source = sourceOf(wp);
  e.syncedAt = syncedAtOf(wp);
  return e;
}

/** Sets: a set needs a whole id from 1; a repeated id names the first set of that id. */
function checkSets(value, ctx) {
  const list = [];
  const ids = new Set();
  for (const e of listOf(value)) {
    if (!isObject(e) || !isPositiveInt(e.id) || ids.has(e.id)) {
      ctx.skip('waypointSets');
      continue;
    }
    ids.add(e.id);
    ctx.repair(wrongFields(e, SET_TYPES));
    list.push({ id: e.id, name: textOr(e.name, '') || 'Набор ' + e.id, visible: e.visible !== false });
  }
  const current = isPositiveInt(ctx.current.waypointSetIdCounter) ? ctx.current.waypointSetIdCounter : 1;
  const counters = isObject(ctx.doc.counters) ? ctx.doc.counters : {};
  return {
    list, ids, hidden: new Set(list.filter((s) => !s.visible).map((s) => s.id)),
    counter: restoredSetIdCounter(current, counters.waypointSetIdCounter, [...ids]),
  };
}

// The active set after applying: unchanged when the document has no sets.
function checkActiveSet(value, ctx) {
  if (wrongType(value, isNum)) ctx.repair();
  const sets = ctx.checked.waypointSets.list;
  if (!sets.length) return ctx.current.activeSetId === undefined ? null : ctx.current.activeSetId;
  const wanted = isNum(value) && value !== 0 ? value : null;
  return resolveActiveSet(sets, wanted).activeSetId;
}

// Waypoints: a position is required; a missing number comes after the highest one.
function checkWaypoints(value, ctx) {
  const { ids: setIds, hidden } = ctx.checked.waypointSets;
  const entries = listOf(value).filter((e) => {
    const ok = isObject(e) && isNum(e.lat) && isNum(e.lng);
    if (!ok) ctx.skip('waypoints');
    return ok;
  });
  let maxNum = 0;
  for (const e of entries) if (isPositiveInt(e.num) && e.num > maxNum) maxNum = e.num;
  const list = entries.map((e) => {
    ctx.repair(wrongFields(e, WAYPOINT_TYPES));
    const num = isPositiveInt(e.num) ? e.num : ++maxNum;
    // A set id that is no whole number from 1 names no set.
    const setId = isPositiveInt(e.setId) ? e.setId : null;
    const inSet = setId !== null && setIds.has(setId);
    return {
      record: {
        name: textOr(e.name, 'wp' + num),
        desc: textOr(e.desc, ''),
        icon: textOr(e.icon, '') || DEFAULT_ICON,
        color: colourOr(e.color, DEFAULT_WAYPOINT_COLOR),
        radius: isNum(e.radius) && e.radius > 0 ? e.radius : 0,
        lat: e.lat,
        lng: e.lng,
        num,
        setId,
        ...waypointEleTime(e),
        source: textOr(e.source, '') || DEFAULT_SOURCE,
        syncedAt: readSyncedAt(e),
      },
      inSet,
      show: !(inSet && hidden.has(setId)),
    };
  });
  const counters = isObject(ctx.doc.counters) ? ctx.doc.counters : {};
  return { list, counter: restoredWpCounter(counters.wpCounter, list.map((w) => w.record.num)) };
}

/** The rules of the three parts, in document order; `data` has the store's field names. */
export const waypointRules = [
  {
    key: 'waypointSets',
    write: (data) => listOf(data.waypointSets).map((s) => ({ id: s.id, name: s.name, visible: s.visible !== false })),
    check: checkSets,
    counter: { name: 'waypointSetIdCounter', of: (data) => data.waypointSetIdCounter },
  },
  {
    key: 'activeSetId',
    write: (data) => (data.activeSetId == null ? null : data.activeSetId),
    check: checkActiveSet,
  },
  {
    key: 'waypoints',
    write: (data) => listOf(data.waypoints).map(writeWaypoint),
    check: checkWaypoints,
    holdsData: (value) => listOf(value).length > 0,
    counter: { name: 'wpCounter', of: (data) => data.wpCounter },
    // Sync carries the sets with the waypoints: a set is a group its waypoints name by setId,
    // and the sets and the active set go and stay with the waypoints' tick.
    sync: {
      ...syncById({ kind: 'waypoints', id: 'num', tag: 'n', counter: 'wpCounter' }),
      groups: { key: 'waypointSets', base: 'sets', tag: 's', field: 'setId', active: 'activeSetId', counter: 'waypointSetIdCounter' },
      tick: { label: '📍 Точки', countId: 'sync-wpt-count', of: (data) => listOf(data.waypoints).length },
      words: { nouns: ['точка', 'точки', 'точек'], summary: (n) => `${n} точек` },
    },
  },
];
