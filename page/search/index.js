// Address search and road routing: start-up (step 13 of page/main.js) and the functions
// other features use (see docs/search.md).
import { bus } from '../store.js';
import { setAction } from '../frame/actions.js';
import { closeModal, setCloseMarkAction } from '../frame/modals.js';
import { interceptMapClick } from '../frame/modes.js';
import { initSearchBox } from './search-box.js';
import { buildRoutingWindow } from './routing-window.js';
import {
  setRoutePoint, startRoutePick, swapRouteEndpoints, calculateOsrmRoute, clearOsrmRoute,
  takePickClick, routingFromHere, routingToHere, roadRouteToTrack, onRoutingWindowClosed,
} from './routing.js';

/** Binds the search box, fills the routing window, the map pick and the map menu's two items. */
export function initSearchAndRouting() {
  buildRoutingWindow({
    pickA: () => startRoutePick('A'),
    pickB: () => startRoutePick('B'),
    swap: swapRouteEndpoints,
    build: calculateOsrmRoute,
    clear: clearOsrmRoute,
    toTrack: roadRouteToTrack,
  });
  initSearchBox({ setRoutePoint });
  interceptMapClick(takePickClick);
  // Its ✕ removes the route; Escape (closing every window) leaves it on the map.
  setCloseMarkAction('modal-routing', (id) => {
    clearOsrmRoute();
    closeModal(id);
  });
  bus.on('modal-closed', (id) => { if (id === 'modal-routing') onRoutingWindowClosed(); });
  setAction('routingFromHere', routingFromHere);
  setAction('routingToHere', routingToHere);
}

export {
  nominatimSearch, goToSearchResult, clearSearch, toggleSearch, addWaypointFromSearch,
} from './search-box.js';
export {
  setRoutePoint, startRoutePick, swapRouteEndpoints, resolveEndpoint, calculateOsrmRoute, clearOsrmRoute,
  routingState, roadRouteToTrack,
} from './routing.js';
