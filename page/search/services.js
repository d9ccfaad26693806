// The two outside services, Nominatim and OSRM, at the hosts of the installation
// configuration. An empty host switches the feature off: nothing is sent and the caller
// gets a ServiceOffError with the message to show.
import { config } from '../host/config.js';
import { isHostRuntime } from '../host/runtime.js';
import { serviceBase, nominatimSearchUrl, normalizeSearchResults, SERVICE_USER_AGENT } from './search-core.js';
import { osrmRouteUrl, readOsrmRoute } from './route-core.js';

const SEARCH_OFF_TEXT = 'Поиск отключён: сервер Nominatim не задан в настройках установки';
export const ROUTING_OFF_TEXT = '⚠ Маршрут по дорогам отключён: сервер OSRM не задан в настройках установки';

export class ServiceOffError extends Error {}

export const searchBase = () => serviceBase(config().nominatim);
export const routingBase = () => serviceBase(config().osrm);

// Inside the host the web view's own user agent carries the product token, so the request
// stays a simple one (a User-Agent header of the page's own would need a CORS preflight
// that public services may not answer). Browsers that refuse the header drop it silently.
async function getJson(url) {
  const headers = isHostRuntime() ? {} : { 'User-Agent': SERVICE_USER_AGENT };
  const res = await fetch(url, { headers, cache: 'no-store' });
  let body;
  try {
    body = await res.json();
  } catch (e) {
    throw new Error(`HTTP ${res.status}: the answer is not JSON`);
  }
  return { status: res.status, ok: res.ok, body };
}

/** Up to `limit` results for a text; rejects on a failure of the request or the answer. */
export async function lookupPlaces(query, limit) {
  const base = searchBase();
  if (!base) throw new ServiceOffError(SEARCH_OFF_TEXT);
  const { ok, status, body } = await getJson(nominatimSearchUrl(base, query, limit));
  if (!ok) throw new Error(`HTTP ${status}`);
  return normalizeSearchResults(body, limit);
}

/**
 * The driving route from a to b, or null when the server found none (its code is not "Ok",
 * as OSRM also answers with an error status). Rejects when the request or its reading fails.
 */
export async function fetchRoadRoute(a, b) {
  const base = routingBase();
  if (!base) throw new ServiceOffError(ROUTING_OFF_TEXT);
  const { ok, status, body } = await getJson(osrmRouteUrl(base, a, b));
  if (!ok && !(body && typeof body.code === 'string')) throw new Error(`HTTP ${status}`);
  return readOsrmRoute(body);
}
