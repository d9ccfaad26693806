// The copies made before a pull, as the window lists them: read from their text, summarised
// (when made, how many waypoints, tracks, routes) and named for the toasts. No DOM, no storage.
import { formatSyncTime } from './sync-core.js';

export const BACKUP_FOLDER = 'backup';
export const backupFileName = (slot) => `before-pull-${slot}.json`;

const listLength = (v) => (Array.isArray(v) ? v.length : 0);

/**
 * A copy's text read: { ok: true, state, at (Date or null), counts } when it holds a state
 * document, else { ok: false }. Nothing of an unreadable copy is used.
 */
export function readCopy(text) {
  if (typeof text !== 'string') return { ok: false };
  let doc;
  try {
    doc = JSON.parse(text);
  } catch {
    return { ok: false };
  }
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return { ok: false };
  const lists = ['waypoints', 'tracks', 'routes'];
  if (lists.some((k) => doc[k] !== undefined && !Array.isArray(doc[k])) || !lists.some((k) => Array.isArray(doc[k]))) {
    return { ok: false };
  }
  const at = typeof doc.backupAt === 'string' && !Number.isNaN(Date.parse(doc.backupAt)) ? new Date(doc.backupAt) : null;
  const { backupOf, backupAt, ...state } = doc;
  return {
    ok: true, state, at, counts: { waypoints: listLength(doc.waypoints), tracks: listLength(doc.tracks), routes: listLength(doc.routes) },
  };
}

/** The line of one copy in the window. */
export function copyLine(copy) {
  if (!copy.ok) return 'Копия не читается';
  const when = copy.at ? formatSyncTime(copy.at) : 'время неизвестно';
  const { waypoints, tracks, routes } = copy.counts;
  return `${when} · точек: ${waypoints}, треков: ${tracks}, маршрутов: ${routes}`;
}

/** Newest first; copies without a time (unreadable ones too) last, in their given order. */
export function newestFirst(copies) {
  const time = (c) => (c.ok && c.at ? c.at.getTime() : -Infinity);
  return copies.map((c, i) => [c, i]).sort(([a, i], [b, j]) => time(b) - time(a) || i - j).map(([c]) => c);
}

/** Where a copy went, for a toast: the file under the working folder, else the browser. */
export function copyPlaceNote(place) {
  return place ? `Копия прежних данных: ${place}` : 'Копия прежних данных сохранена в браузере';
}
