// The stored part of tracks (docs/persistence.md): written from the plain records, with
// their point data, and read back into clean values. No DOM.
import { trackColorForId, restoredIdCounter } from '../core/records.js';
import {
  DEFAULT_SOURCE, isObject, isNum, isBool, listOf, textOr, sourceOf, syncedAtOf, readSyncedAt, writePoints,
  LINE_TYPES, wrongFields, assignIds, intInRange, colourOr, isPosition, objectsOf,
} from '../frame/state/state-doc.js';
import { syncById } from '../frame/state/sync-entry.js';

const TRACK_WIDTH_RANGE = [1, 8];
const TRACK_POINT_SIZE_RANGE = [0, 10];
const TRACK_TYPES = { ...LINE_TYPES, width: isNum, pointSize: isNum, visible: isBool, pointsData: Array.isArray };

// Copies of the entries, so the document shares nothing with the live records.
function writePointsData(data) {
  const src = listOf(data);
  const out = new Array(src.length);
  for (let i = 0; i < src.length; i++) out[i] = isObject(src[i]) ? { ...src[i] } : {};
  return out;
}

function writeTrack(t) {
  return {
    id: t.id,
    name: t.name,
    color: t.color,
    width: t.width,
    pointSize: t.pointSize,
    points: writePoints(t.points),
    pointsData: writePointsData(t.pointsData),
    visible: t.visible !== false,
    source: sourceOf(t),
    syncedAt: syncedAtOf(t),
  };
}

// The fields of a track point's data by type; a field of another type, or one the page
// does not know, is left out of the entry.
const POINT_DATA_FIELDS = new Map([
  ['time', 'text'], ['name', 'text'], ['desc', 'text'],
  ['ele', 'number'], ['speed', 'number'], ['course', 'number'], ['sat', 'number'], ['hdop', 'number'],
  ['vdop', 'number'], ['pdop', 'number'], ['hr', 'number'], ['cad', 'number'], ['temp', 'number'], ['power', 'number'],
]);

// `tally.wrong` counts the known fields (and entries) of a wrong type that are left out.
function readPointData(e, tally) {
  const out = {};
  if (!isObject(e)) {
    if (e != null) tally.wrong += 1;
    return out;
  }
  for (const key in e) {
    const kind = POINT_DATA_FIELDS.get(key);
    const v = e[key];
    if (kind === 'number' ? isNum(v) : kind === 'text' && typeof v === 'string') out[key] = v;
    else if (kind && v != null) tally.wrong += 1;
  }
  return out;
}

// Valid points kept with their data entries; a point without a finite position goes,
// and so does the entry at its index.
function readPoints(points, data) {
  const src = listOf(points);
  const dataSrc = data === undefined ? null : listOf(data);
  const outPoints = [];
  const outData = [];
  let dropped = 0;
  const tally = { wrong: 0 };
  for (let i = 0; i < src.length; i++) {
    const p = src[i];
    if (!isPosition(p)) {
      dropped += 1;
      continue;
    }
    outPoints.push({ lat: p.lat, lng: p.lng });
    if (dataSrc && i < dataSrc.length) outData.push(readPointData(dataSrc[i], tally));
  }
  // Entries beyond the points belong to no point: they are not kept.
  return { points: outPoints, data: outData, dropped, wrong: tally.wrong };
}

function checkTracks(value, ctx) {
  const entries = objectsOf(value, 'tracks', ctx);
  const ids = assignIds(entries, 'id');
  const list = entries.map((e, i) => {
    const id = ids[i];
    const { points, data, dropped, wrong } = readPoints(e.points, e.pointsData);
    ctx.skip('points', dropped);
    ctx.repair(wrongFields(e, TRACK_TYPES) + wrong);
    return {
      id,
      points,
      pointsData: data,
      name: textOr(e.name, '') || 'Трек ' + id,
      color: colourOr(e.color, trackColorForId(id)),
      width: intInRange(e.width, TRACK_WIDTH_RANGE),
      pointSize: intInRange(e.pointSize, TRACK_POINT_SIZE_RANGE),
      visible: e.visible !== false,
      source: textOr(e.source, '') || DEFAULT_SOURCE,
      syncedAt: readSyncedAt(e),
    };
  });
  const counters = isObject(ctx.doc.counters) ? ctx.doc.counters : {};
  return { list, counter: restoredIdCounter(counters.trackIdCounter, ids) };
}

/** The rules of the part; a track being drawn for the first time (isNew) is left out. */
export const trackRules = {
  key: 'tracks',
  write: (data) => listOf(data.tracks).filter((t) => !t.isNew).map(writeTrack),
  check: checkTracks,
  holdsData: (value) => listOf(value).length > 0,
  counter: { name: 'trackIdCounter', of: (data) => data.trackIdCounter },
  sync: {
    ...syncById({ kind: 'tracks', id: 'id', tag: 'i', counter: 'trackIdCounter' }),
    // A track being drawn counts beside the tick, as in the track list.
    tick: { label: '〜 Треки', countId: 'sync-trk-count', of: (data) => listOf(data.tracks).length },
    words: { nouns: ['трек', 'трека', 'треков'], summary: (n) => `${n} треков` },
  },
};
