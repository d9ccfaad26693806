// Road routing between two ends A and B: setting the ends (from a result, a map pick or
// the map menu), resolving typed fields, asking for the route, drawing it and its figures.
// Only the newest calculation may draw or write: an older answer arriving late is dropped.
import { bus } from '../store.js';
import { byId } from '../frame/dom.js';
import { showToast } from '../frame/toast.js';
import { openModal } from '../frame/modals.js';
import { createTrackFromPoints } from '../tracks/tracks.js';
import { coordsText, parseCoordinateText, resolvedFieldText, RESOLVE_LIMIT } from './search-core.js';
import { routeFigures, roadTrackName } from './route-core.js';
import { createLatestGate } from './answer-order.js';
import { lookupPlaces, fetchRoadRoute, searchBase, routingBase, ROUTING_OFF_TEXT } from './services.js';
import { hideSearchResults } from './search-box.js';
import { drawRoute, removeDrawnRoute, hasDrawnRoute, drawnRoutePoints } from './route-layers.js';
import { showRouteFigures, highlightPick } from './routing-window.js';

const FIELD = { A: 'route-from-input', B: 'route-to-input' };
const SEARCH_OFF_FOR_ROUTE = '⚠ Поиск адресов отключён: укажите точку координатами или кликом на карте';

// Each end: its point ({lat, lng} or null) and the text written into its field when the
// point was set (a field still holding it needs no new lookup).
const ends = { A: { point: null, written: '' }, B: { point: null, written: '' } };
let pickMode = null; // null, "A" or "B"
const calculations = createLatestGate();

const field = (end) => byId(FIELD[end]);

/** A copy of the routing state, for the views and tests. */
export function routingState() {
  const copy = (e) => ({ point: e.point ? { ...e.point } : null, written: e.written });
  return { A: copy(ends.A), B: copy(ends.B), pickMode, routeDrawn: hasDrawnRoute() };
}

function setEnd(end, point, text) {
  ends[end].point = { lat: point.lat, lng: point.lng };
  ends[end].written = text;
  field(end).value = text;
}

/** Makes a search result an end of the route; with both ends set the route is calculated. */
export function setRoutePoint(end, lat, lng, name) {
  setEnd(end, { lat, lng }, name);
  openModal('modal-routing');
  hideSearchResults();
  if (ends.A.point && ends.B.point) calculateOsrmRoute();
  else showToast('Точка ' + end + ' задана: ' + name);
}

/** Sets an end from a map point: its coordinates text is the field and the written text. */
function setRouteEndFromMap(end, latlng) {
  setEnd(end, latlng, coordsText(latlng.lat, latlng.lng));
}

/** The next map click sets this end. */
export function startRoutePick(end) {
  pickMode = end;
  highlightPick(end);
  showToast('Кликните на карте — точка ' + end);
}

function endPick() {
  pickMode = null;
  highlightPick(null);
}

/** The map click while a pick is pending: sets the end and takes the click (true). */
export function takePickClick(e) {
  if (!pickMode) return false;
  const end = pickMode;
  endPick();
  setRouteEndFromMap(end, e.latlng);
  return true;
}

/** Exchanges the two ends (points, fields, written texts); a drawn route is calculated again. */
export function swapRouteEndpoints() {
  const fa = field('A').value;
  field('A').value = field('B').value;
  field('B').value = fa;
  [ends.A, ends.B] = [ends.B, ends.A];
  if (hasDrawnRoute()) calculateOsrmRoute();
}

/**
 * A point for an end from its field: the stored point while the field holds its written
 * text; a "lat, lng" text; otherwise one lookup, which rewrites the field. null when nothing
 * fits or the lookup fails. `isCurrent()` false: a newer calculation took over, so the
 * lookup's answer is not written into the field.
 */
export async function resolveEndpoint(input, end, isCurrent = () => true) {
  const text = input.value.trim();
  if (end.point && end.written !== '' && text.includes(end.written)) return end.point;
  if (text === '') return null;
  const typed = parseCoordinateText(text);
  if (typed) {
    end.written = '';
    return typed;
  }
  let found;
  try {
    [found] = await lookupPlaces(text, RESOLVE_LIMIT);
  } catch (e) {
    return null;
  }
  if (!found || !isCurrent()) return null;
  const written = resolvedFieldText(found);
  input.value = written;
  end.written = written;
  return { lat: found.lat, lng: found.lng };
}

// Whether a field that resolved to nothing needed a lookup that is switched off.
const neededOffSearch = (end) => !searchBase() && field(end).value.trim() !== '' && !ends[end].point;

/** Resolves both ends, asks for the route between them and shows it. */
export async function calculateOsrmRoute() {
  const ticket = calculations.next();
  const current = () => calculations.isCurrent(ticket);
  if (!routingBase()) {
    showToast(ROUTING_OFF_TEXT);
    return;
  }
  for (const end of ['A', 'B']) {
    const point = await resolveEndpoint(field(end), ends[end], current);
    if (!current()) return;
    ends[end].point = point;
  }
  const { A: a, B: b } = { A: ends.A.point, B: ends.B.point };
  if (!a || !b) {
    showToast(neededOffSearch('A') || neededOffSearch('B') ? SEARCH_OFF_FOR_ROUTE : 'Укажите обе точки маршрута');
    return;
  }
  showToast('Строим маршрут...');
  let route;
  try {
    route = await fetchRoadRoute(a, b);
  } catch (e) {
    if (!current()) return;
    console.error('OSRM error:', e);
    showToast('Ошибка запроса маршрута');
    return;
  }
  if (!current()) return;
  if (!route) {
    showToast('Маршрут не найден');
    return;
  }
  drawRoute(route.points, a, b);
  const figures = routeFigures(route);
  showRouteFigures(figures);
  showToast(figures.toast);
}

/** Removes the route and its marks, empties both ends and fields, ends a pick. */
export function clearOsrmRoute() {
  calculations.cancel();
  removeDrawnRoute();
  for (const end of ['A', 'B']) {
    ends[end].point = null;
    ends[end].written = '';
    field(end).value = '';
  }
  endPick();
  showRouteFigures(null);
}

/** The map menu's "🟢 Маршрут отсюда". */
export function routingFromHere(latlng) {
  setRouteEndFromMap('A', latlng);
  openModal('modal-routing');
  showToast('Точка A выбрана');
}

/** The map menu's "🔴 Маршрут сюда": with A given (a point or a text to resolve) the route is built. */
export function routingToHere(latlng) {
  setRouteEndFromMap('B', latlng);
  openModal('modal-routing');
  if (ends.A.point || field('A').value.trim() !== '') calculateOsrmRoute();
  else showToast('Точка B выбрана. Укажите точку A');
}

/** "💾 В трек": the drawn road route becomes a track, for a device to drive it offline. */
export function roadRouteToTrack() {
  const points = drawnRoutePoints();
  if (!points) {
    showToast('⚠ Сначала постройте маршрут');
    return null;
  }
  const name = roadTrackName(field('A').value.trim(), field('B').value.trim());
  const track = createTrackFromPoints(points, name);
  bus.emit('tracks-changed', { track, reason: 'road-route' });
  showToast('✓ Трек создан: ' + name);
  return track;
}

/** The routing window closes: a pick that the user can no longer see ends. */
export function onRoutingWindowClosed() {
  if (pickMode) endPick();
}
