// Splitting a track at one of its middle points: the rule for the two parts. The split
// point belongs to both; each part gets the matching slice of the point data (copies, so
// the parts never share an entry). Records in, plain parts out; no map, no DOM.

/** Whether point k may split the track: a middle point, not the first or the last. */
export const canSplitAt = (track, k) => Number.isInteger(k) && k > 0 && k < track.points.length - 1;

const copyPoint = (p) => ({ lat: p.lat, lng: p.lng });
const copyEntry = (e) => (e && typeof e === 'object' ? { ...e } : e);

/**
 * The two parts of a split at point k: { first, second }, each { name, points, pointsData,
 * options } with the track's colour, width and point size; null when k is not a middle
 * point. A data list shorter than the points gives each part the entries that exist for
 * its points (entry i still belongs to point i of the part).
 */
export function splitTrackParts(track, k) {
  if (!canSplitAt(track, k)) return null;
  const data = Array.isArray(track.pointsData) ? track.pointsData : [];
  const options = { color: track.color, width: track.width, pointSize: track.pointSize };
  const part = (suffix, from, to) => ({
    name: track.name + suffix,
    points: track.points.slice(from, to).map(copyPoint),
    pointsData: data.slice(from, to).map(copyEntry),
    options: { ...options },
  });
  return { first: part(' (1)', 0, k + 1), second: part(' (2)', k, track.points.length) };
}

/** Whether a point may be deleted: a track keeps at least two points. */
export const canDeleteTrackPoint = (track) => track.points.length > 2;
