// Road routing without the page: the request address, the reading of the answer and the
// figures shown for a route.

/** A number as a plain decimal at full precision (never in exponent form). */
export function plainDecimal(n) {
  const text = String(n);
  if (!/e/i.test(text)) return text;
  if (Math.abs(n) >= 1e21) return BigInt(n).toString(); // a whole number at that size
  return n.toFixed(20).replace(/0+$/, '').replace(/\.$/, '');
}

/** The driving-route address from A to B ({lat, lng} each): longitude before latitude. */
export function osrmRouteUrl(base, a, b) {
  const pair = (p) => plainDecimal(p.lng) + ',' + plainDecimal(p.lat);
  return base + '/route/v1/driving/' + pair(a) + ';' + pair(b) + '?overview=full&geometries=geojson';
}

/**
 * The first route of an answer: { points: [{lat, lng}], distance, duration } or null when the
 * code is not "Ok", there is no route or the route has no usable line.
 */
export function readOsrmRoute(answer) {
  if (!answer || typeof answer !== 'object' || answer.code !== 'Ok') return null;
  const route = Array.isArray(answer.routes) ? answer.routes[0] : null;
  const coords = route?.geometry?.coordinates;
  if (!route || !Array.isArray(coords)) return null;
  const points = [];
  for (const c of coords) {
    if (Array.isArray(c) && Number.isFinite(c[0]) && Number.isFinite(c[1])) points.push({ lat: c[1], lng: c[0] });
  }
  const distance = Number(route.distance);
  const duration = Number(route.duration);
  if (points.length < 2 || !Number.isFinite(distance) || !Number.isFinite(duration)) return null;
  return { points, distance, duration };
}

/** Metres as km with one decimal ("12.3"). */
export function routeDistanceKm(distance) {
  return (distance / 1000).toFixed(1);
}

/** Seconds as "H ч M мин" from one hour on, otherwise "M мин"; minutes rounded to the nearest. */
export function routeDurationText(duration) {
  const minutes = Math.round(duration / 60);
  const hours = Math.floor(minutes / 60);
  const rest = minutes - hours * 60;
  return hours >= 1 ? hours + ' ч ' + rest + ' мин' : rest + ' мин';
}

/** Mean speed in whole km/h; "—" when the duration is 0 (the distance is taken unrounded). */
export function routeSpeedText(distance, duration) {
  if (!(duration > 0)) return '— км/ч';
  return Math.round(distance / 1000 / (duration / 3600)) + ' км/ч';
}

/** Every figure of the routing panel and the toast of a route. */
export function routeFigures(route) {
  const km = routeDistanceKm(route.distance);
  const time = routeDurationText(route.duration);
  return {
    distance: km + ' км',
    duration: time,
    speed: routeSpeedText(route.distance, route.duration),
    toast: '✓ Маршрут: ' + km + ' км, ' + time,
  };
}

/** The name of the track made from a road route: its title and the two ends. */
export function roadTrackName(fromText, toText) {
  return 'Маршрут по дорогам: ' + fromText + ' — ' + toText;
}
