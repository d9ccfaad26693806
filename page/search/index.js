// Address search and road routing: start-up (step 13 of page/main.js) and the functions
// other features use (see docs/search.md).
import { initSearchBox } from './search-box.js';

/** Binds the search box. */
export function initSearchAndRouting() {
  initSearchBox({ setRoutePoint: () => {} });
}

export {
  nominatimSearch, goToSearchResult, clearSearch, toggleSearch, addWaypointFromSearch,
} from './search-box.js';
