// Distances and bearings between geographic points. Every distance in the program is the
// haversine great-circle distance on a sphere, whatever projection the map is shown in.

export const EARTH_RADIUS_M = 6371000;

const toRad = (deg) => (deg * Math.PI) / 180;

/** Great-circle distance in metres between two points given in decimal degrees. */
export function haversine(lat1, lng1, lat2, lng2) {
  const phi1 = toRad(lat1);
  const phi2 = toRad(lat2);
  const dPhi = toRad(lat2 - lat1);
  const dLambda = toRad(lng2 - lng1);
  const a = Math.sin(dPhi / 2) ** 2 + Math.cos(phi1) * Math.cos(phi2) * Math.sin(dLambda / 2) ** 2;
  const c = 2 * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a));
  return EARTH_RADIUS_M * c;
}

/** Initial great-circle bearing in degrees, in [0, 360); two equal points give 0. */
export function calcBearing(lat1, lon1, lat2, lon2) {
  const phi1 = toRad(lat1);
  const phi2 = toRad(lat2);
  const dLambda = toRad(lon2 - lon1);
  const y = Math.sin(dLambda) * Math.cos(phi2);
  const x = Math.cos(phi1) * Math.sin(phi2) - Math.sin(phi1) * Math.cos(phi2) * Math.cos(dLambda);
  const deg = (Math.atan2(y, x) * 180) / Math.PI;
  return (deg + 360) % 360;
}

/** Length in km (unrounded) of an ordered list of {lat, lng}; 0 for fewer than two points. */
export function pathLenKm(points) {
  if (!Array.isArray(points) || points.length < 2) return 0;
  let metres = 0;
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1];
    const b = points[i];
    metres += haversine(a.lat, a.lng, b.lat, b.lng);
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
