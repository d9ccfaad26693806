// The toolbar's search box and its result list: typing, the 400 ms wait, the rows with
// their three buttons, going to a result and adding it as a waypoint.
import { store } from '../store.js';
import { byId, h } from '../frame/dom.js';
import { showToast } from '../frame/toast.js';
import { addWaypoint } from '../waypoints/waypoints.js';
import { MIN_QUERY_LENGTH, SEARCH_DELAY_MS, SEARCH_LIMIT } from './search-core.js';
import { createLatestGate } from './answer-order.js';
import { lookupPlaces, ServiceOffError } from './services.js';
import { placeSearchMarker, removeSearchMarker } from './search-marker.js';

const FLY_ZOOM = 15;
const FLY_SECONDS = 1;

let pendingSearch = null; // the timer started by typing
const searches = createLatestGate();
let setRoutePointFn = () => {};

const input = () => byId('search-input');
const list = () => byId('search-results');

// The list hangs below the box but outside the toolbar, which clips what overflows it.
function placeList() {
  const box = input()?.getBoundingClientRect();
  const el = list();
  if (!box || !el) return;
  el.style.top = Math.round(box.bottom + 4) + 'px';
  el.style.right = Math.round(window.innerWidth - box.right) + 'px';
}

function showList(...rows) {
  const el = list();
  el.replaceChildren(...rows);
  placeList();
  el.hidden = false;
}

export function hideSearchResults() {
  const el = list();
  if (el) el.hidden = true;
}

function emptyList() {
  const el = list();
  if (!el) return;
  el.replaceChildren();
  el.hidden = true;
}

const messageRow = (text, className) => h('div', { className: 'search-msg ' + className }, text);

function resultButton(text, title, onClick) {
  const b = h('button', { className: 'search-act', type: 'button', title }, text);
  b.addEventListener('click', (e) => {
    e.stopPropagation(); // the row's own click would go to the result as well
    onClick();
  });
  return b;
}

// A result was chosen: a search still waiting for its 400 ms or its answer would open the
// list again over what the user went on to do, so it is called off.
const onChoice = (action) => () => {
  cancelPendingSearch();
  searches.cancel();
  action();
};

// Each row holds its own result: nothing of the answer is ever read back as markup.
function resultRow(r) {
  const row = h('div', { className: 'search-result' },
    h('span', { className: 'search-result-icon' }, '📍'),
    h('div', { className: 'search-result-text' },
      h('div', { className: 'search-result-name' }, r.name),
      r.place ? h('div', { className: 'search-result-place' }, r.place) : null),
    h('div', { className: 'search-result-acts' },
      resultButton('A', 'Маршрут отсюда', onChoice(() => setRoutePointFn('A', r.lat, r.lng, r.name))),
      resultButton('B', 'Маршрут сюда', onChoice(() => setRoutePointFn('B', r.lat, r.lng, r.name))),
      resultButton('+', 'Добавить точку', onChoice(() => addWaypointFromSearch(r.lat, r.lng, r.name)))));
  row.addEventListener('click', onChoice(() => goToSearchResult(r.lat, r.lng, r.name)));
  return row;
}

/** Runs a search for a text and fills the result list; an older answer arriving late is dropped. */
export async function nominatimSearch(query) {
  const ticket = searches.next();
  showList(messageRow('Поиск...', 'search-msg-wait'));
  let results;
  try {
    results = await lookupPlaces(query, SEARCH_LIMIT);
  } catch (e) {
    if (!searches.isCurrent(ticket)) return;
    if (e instanceof ServiceOffError) {
      showList(messageRow(e.message, 'search-msg-off'));
    } else {
      console.error('Nominatim error:', e);
      showList(messageRow('Ошибка поиска', 'search-msg-error'));
    }
    return;
  }
  if (!searches.isCurrent(ticket)) return;
  if (results.length === 0) showList(messageRow('Ничего не найдено', 'search-msg-none'));
  else showList(...results.map(resultRow));
}

function cancelPendingSearch() {
  clearTimeout(pendingSearch);
  pendingSearch = null;
}

function onSearchInput() {
  const text = input().value.trim();
  byId('search-clear').hidden = text === '';
  cancelPendingSearch();
  if (text.length < MIN_QUERY_LENGTH) {
    searches.cancel();
    emptyList();
    return;
  }
  pendingSearch = setTimeout(() => {
    pendingSearch = null;
    nominatimSearch(text);
  }, SEARCH_DELAY_MS);
}

function onSearchKeydown(e) {
  if (e.key === 'Escape') {
    // Handled here only: the page's shortcuts (mode "hand", closing windows) never see it.
    e.preventDefault();
    e.stopPropagation();
    input().blur();
    clearSearch();
  } else if (e.key === 'Enter' && !e.isComposing) {
    const text = input().value.trim();
    if (text.length < MIN_QUERY_LENGTH) return;
    e.preventDefault();
    cancelPendingSearch();
    nominatimSearch(text);
  }
}

/** Flies to a result at zoom 15, marks it with its popup, hides the list (the text stays). */
export function goToSearchResult(lat, lng, name) {
  removeSearchMarker();
  store.map.flyTo([lat, lng], FLY_ZOOM, { duration: FLY_SECONDS });
  placeSearchMarker(lat, lng, name);
  hideSearchResults();
  showToast('✓ ' + name);
}

/** Adds a waypoint at a result, named after it, into the active set. */
export function addWaypointFromSearch(lat, lng, name) {
  addWaypoint({ lat, lng }, name);
  hideSearchResults();
  showToast('Точка добавлена: ' + name);
}

/** Empties the box, the result list and the search marker; an answer still out is dropped. */
export function clearSearch() {
  cancelPendingSearch();
  searches.cancel();
  input().value = '';
  byId('search-clear').hidden = true;
  emptyList();
  removeSearchMarker();
}

/** With the box focused: leaves it and clears the search; otherwise focuses the box. */
export function toggleSearch() {
  if (document.activeElement === input()) {
    input().blur();
    clearSearch();
  } else {
    input().focus();
  }
}

/** Binds the box; setRoutePoint(end, lat, lng, name) is the routing's, for the A and B buttons. */
export function initSearchBox({ setRoutePoint }) {
  setRoutePointFn = setRoutePoint;
  input().addEventListener('input', onSearchInput);
  input().addEventListener('keydown', onSearchKeydown);
  byId('search-clear').addEventListener('click', () => {
    clearSearch();
    input().focus();
  });
  // The list is fixed to the page: it follows the box when the window changes size.
  window.addEventListener('resize', () => { if (!list().hidden) placeList(); });
  // A press anywhere else puts the list away; back in the box, the same list shows again.
  document.addEventListener('mousedown', (e) => {
    if (!byId('search-box').contains(e.target)) hideSearchResults();
  }, true);
  input().addEventListener('focus', () => {
    if (list().hasChildNodes() && input().value.trim().length >= MIN_QUERY_LENGTH) {
      placeList();
      list().hidden = false;
    }
  });
}
