// Distances and bearings between geographic points. Every distance in the program is the
// haversine great-circle distance on a sphere, whatever projection the map is shown in.

export const EARTH_RADIUS_M = 6371000;

export const toRad = (deg) => (deg * Math.PI) / 180;

/** Great-circle distance in metres between two points given in decimal degrees. */
export function haversine(lat1, lng1, lat2, lng2) {
  return haversineOf(Math.cos(toRad(lat1)), Math.cos(toRad(lat2)), lat2 - lat1, lng2 - lng1);
}

/** Initial great-circle bearing in degrees, in [0, 360); two equal points give 0. */
export function calcBearing(lat1, lon1, lat2, lon2) {
  const phi1 = toRad(lat1);
  const phi2 = toRad(lat2);
  return bearingOf(Math.sin(phi1), Math.cos(phi1), Math.sin(phi2), Math.cos(phi2), lon2 - lon1);
}

// The two formulas from the cosines and sines of the latitudes and the differences in
// degrees, for walks along a track that work out each point's sine and cosine once.

/** haversine from cos(lat1), cos(lat2), lat2 - lat1 and lng2 - lng1 (degrees). */
export function haversineOf(cosPhi1, cosPhi2, dLat, dLng) {
  const dPhi = toRad(dLat);
  const dLambda = toRad(dLng);
  const a = Math.sin(dPhi / 2) ** 2 + cosPhi1 * cosPhi2 * Math.sin(dLambda / 2) ** 2;
  const c = 2 * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a));
  return EARTH_RADIUS_M * c;
}

/** calcBearing from the sines and cosines of both latitudes and lng2 - lng1 (degrees). */
export function bearingOf(sinPhi1, cosPhi1, sinPhi2, cosPhi2, dLng) {
  const dLambda = toRad(dLng);
  const y = Math.sin(dLambda) * cosPhi2;
  const x = cosPhi1 * sinPhi2 - sinPhi1 * cosPhi2 * Math.cos(dLambda);
  const deg = (Math.atan2(y, x) * 180) / Math.PI;
  return (deg + 360) % 360;
}

/** Length in km (unrounded) of an ordered list of {lat, lng}; 0 for fewer than two points. */
function pathLenKm(points) {
  if (!Array.isArray(points) || points.length < 2) return 0;
  let metres = 0;
  // Each point's cosine once: it serves the segments on both sides of it.
  let cos1 = Math.cos(toRad(points[0].lat));
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1];
    const b = points[i];
    const cos2 = Math.cos(toRad(b.lat));
    metres += haversineOf(cos1, cos2, b.lat - a.lat, b.lng - a.lng);
    cos1 = cos2;
  }
  return metres / 1000;
}

/** Length of a track in km (unrounded). */
export function trackLen(track) {
  return pathLenKm(track && track.points);
}

/** Length of a route in km (unrounded). */
export function routeLen(route) {
  return pathLenKm(route && route.points);
}

/**
 * [[south, west], [north, east]] of points ({lat, lng} or [lat, lng]); null for no points
 * or when one of them is not plain numbers.
 */
export function cornersOf(points) {
  if (!points.length) return null;
  let south = Infinity;
  let west = Infinity;
  let north = -Infinity;
  let east = -Infinity;
  for (let i = 0; i < points.length; i++) {
    const p = points[i];
    const lat = Array.isArray(p) ? p[0] : p && p.lat;
    const lng = Array.isArray(p) ? p[1] : p && p.lng;
    if (typeof lat !== 'number' || typeof lng !== 'number' || Number.isNaN(lat) || Number.isNaN(lng)) return null;
    if (lat < south) south = lat;
    if (lat > north) north = lat;
    if (lng < west) west = lng;
    if (lng > east) east = lng;
  }
  return [[south, west], [north, east]];
}
