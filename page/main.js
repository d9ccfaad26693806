// Start-up of the page: the one place that gives the order in which the page comes
// up. Each numbered step keeps its place; features that come later fill in the
// steps marked "(later)" here, without reordering.
import { loadConfig } from './host/config.js';
import { createMap, addDefaultBaseLayer } from './frame/map.js';
import { initMapDispatch } from './frame/modes.js';
import { initKeyboard } from './frame/keyboard.js';
import { initToolbar } from './frame/toolbar.js';
import { initModals } from './frame/modals.js';
import { initDialogs } from './frame/dialogs.js';
import { initSettings } from './frame/settings.js';
import { initAbout } from './frame/about.js';
import { setDefaultAction } from './frame/actions.js';
import { fitAllObjects } from './frame/fit.js';
import { applyStoredMapView, rememberMapView } from './frame/mapview.js';
import { showOnboarding } from './frame/onboarding.js';

const ONBOARDING_DELAY_MS = 500;

// Runs one start-up step; a failing step is logged and the page goes on without it.
function step(name, fn) {
  try {
    return fn();
  } catch (e) {
    console.error(`Start-up step "${name}" failed:`, e);
    return undefined;
  }
}

async function step14(name, fn) {
  try {
    return await fn();
  } catch (e) {
    console.error(`Start-up step "${name}" failed:`, e);
    return undefined;
  }
}

async function startPage() {
  await loadConfig();

  // 0. The frame's own controls: toolbar, windows, settings and about window.
  step('frame controls', () => {
    initModals();
    initToolbar();
    initSettings();
    initAbout();
    setDefaultAction('fitAllObjects', () => fitAllObjects());
  });

  // 1. (later, layer catalog) Configure the Mercator-ellipsoid projection.

  // 2. The map with its start view, overlay level, zoom display, scale bar and status bar.
  const map = createMap();

  // 3. The geodata collections and counters start empty in store.js.
  //    (later, geodata) anything the collections need beyond that.

  // 4. Keyboard and the map's click and double-click dispatch by mode.
  step('keyboard', initKeyboard);
  step('map dispatch', () => initMapDispatch(map));

  // 5. Base layer "OpenStreetMap".
  //    (later, layer catalog) replaces the stand-in below with its own base layer;
  //    (later) start loading the remote layer catalog; create the overlays.
  step('base layer', () => addDefaultBaseLayer(map));

  // 6. (later, open/save flows) Read the remembered open and save folders.

  // 7. (later, context menus) Document click closing context menus; the map's context menu.

  // 8. Enter in the dialog's input field. (later, waypoint window) the icon picker's selection.
  step('dialogs', initDialogs);

  // 9. (later, persistence) Saving on unload; the 30 s save timer.

  // 10. (later, sync) Load the sync settings 100 ms later. (later, persistence) the 60 s file-save timer.

  // 11. (later, custom layers) Load and list the user's own tile layers.

  // 12. (later, open/save flows) Drag-and-drop of files onto the map.
  //     The "?" key is handled by the keyboard handler of step 4.

  // 13. (later, search and routing) Search field handlers; the road-routing point pick
  //     (interceptMapClick). (later, monitoring) The monitoring panel dragged by its header.

  document.documentElement.dataset.ready = '1';

  // 14. Asynchronous start-up.
  (async () => {
    // 14.1 (later, persistence) Set up the working folder: store.appDataPath = await initWorkingDirectory().
    // 14.2 (later, persistence) Restore from "session.json"; when that succeeds the toast
    //      "✓ Сессия восстановлена", otherwise restoreState() from local storage.
    // 14.3 The remembered map view wins over the restored state's view.
    await step14('stored map view', () => applyStoredMapView(map));
    // 14.4 From now on every end of a move or zoom is remembered.
    await step14('remember map view', () => rememberMapView(map));
    // 14.5 (later, sync) Load the sync settings; a silent sync pull 2 s later.
    document.documentElement.dataset.startup = 'done';
    // 14.6 The first-start introduction 500 ms later.
    setTimeout(showOnboarding, ONBOARDING_DELAY_MS);
  })();
}

startPage().catch((e) => console.error('Запуск страницы не удался:', e));

