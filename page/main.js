// Start-up of the page: the one place that gives the order in which the page comes
// up. Each numbered step keeps its place; features that come later fill in the
// steps marked "(later)" here, without reordering.
import { loadConfig } from './host/config.js';
import { createMap } from './frame/map.js';
import { initLayerWindow } from './layers/layer-window.js';
import { showStartBaseLayer } from './layers/set-layer.js';
import { registerMapViewPart } from './layers/stored.js';
import { initOverlays } from './layers/overlays.js';
import { initTileCatalog } from './layers/tile-catalog.js';
import { initCustomLayers } from './layers/custom-layers.js';
import { importLocusXml } from './layers/locus-import.js';
import { initPackageLayers } from './layers/package-layers.js';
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
import { announceRecovery } from './frame/state/recovered.js';
import { initStateSaving, startFileSaveTimer, restoreAtStartup } from './frame/state/autosave.js';
import { initWorkingDirectory } from './frame/state/workdir.js';
import { initWaypointFeature } from './waypoints/index.js';
import { initTracks } from './tracks/index.js';
import { initRoutes } from './routes/index.js';
import { loadRememberedFolders, openFile } from './formats/open-save.js';
import { initFileActions } from './formats/file-actions.js';
import { initFilesWindow } from './formats/files-window.js';
import { initFileDrop } from './formats/file-drop.js';
import { initContextMenus } from './tools/menus.js';
import { initRuler } from './tools/ruler.js';
import { initTrackPlayer } from './tools/player.js';
import { initSync, startSyncAfterRestore } from './sync/index.js';
import { loadLeaflet } from './frame/libs.js';
import { showToast } from './frame/toast.js';
import {
  offlineMaps, raceReport, searchAndRouting, monitoring, gps, startRemainingFeatures,
} from './lazy-features.js';

// A page that is not painted (a hidden window) starts after this all the same.
const FIRST_PAINT_WAIT_MS = 200;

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
  //    Waypoints, sets, undo (Ctrl+Z) and the two waypoint windows.
  step('waypoints', initWaypointFeature);
  //    Tracks and routes: their windows, drawing and building, their undo.
  step('tracks and routes', () => { initTracks(); initRoutes(); });

  // 4. Keyboard and the map's click and double-click dispatch by mode.
  step('keyboard', initKeyboard);
  step('map dispatch', () => initMapDispatch(map));

  // 5. Base layer "OpenStreetMap"; the overlays; the remote layer catalog starts loading.
  step('layer window', initLayerWindow);
  step('base layer', () => {
    registerMapViewPart();
    showStartBaseLayer(map);
  });
  step('overlays', initOverlays);
  step('tile catalog', initTileCatalog);

  // 6. Read the remembered open and save folders; the file buttons, the file window and
  //    the GPX selection dialog (Ctrl+S).
  step('open/save flows', () => {
    loadRememberedFolders();
    initFileActions();
    initFilesWindow();
  });

  // 7. Document click closing context menus; the map's context menu; the ruler and the
  //    track player, which the map menu and the tracks window lead to.
  step('context menus', () => initContextMenus(map));
  step('ruler', initRuler);
  step('track player', initTrackPlayer);
  //    The offline-maps window, area selection (D) and the tile download.
  step('offline maps', offlineMaps.register);
  //    The race report behind the tracks window's "Race Report" button.
  step('race report', raceReport.register);

  // 8. Enter in the dialog's input field. (later, waypoint window) the icon picker's selection.
  step('dialogs', initDialogs);

  // 9. Saving on unload (and on closing the window); the 30 s save timer.
  step('state saving', initStateSaving);

  // 10. The sync window and button; the sync settings load 100 ms later. The 60 s
  //     file-save timer.
  step('sync', initSync);
  step('file save timer', startFileSaveTimer);

  // 11. Load and list the user's own tile layers ("Мои карты"); "📂 Импорт .xml" reads a map
  //     description.
  step('custom layers', () => initCustomLayers(() => openFile('.xml,.XML', importLocusXml)));
  //     Offline tile packages ("📂 Открыть пакет"), those of the last run opened again.
  step('tile packages', initPackageLayers);

  // 12. Drag-and-drop of files onto the map.
  step('file drop', () => initFileDrop(map));
  //     The "?" key is handled by the keyboard handler of step 4.

  // 13. Search field handlers; the road-routing window and its point pick
  //     (interceptMapClick). The monitoring panel, dragged by its header.
  step('search and routing', searchAndRouting.register);
  step('monitoring', monitoring.register);
  //     The GPS receiver: "🛰 GPS", the car, guidance and recording.
  step('gps', gps.register);

  //     The first-start introduction, before any input is handled: shown later, it came
  //     up over windows the user had opened and files the host had handed over.
  step('introduction', showOnboarding);

  document.documentElement.dataset.ready = '1';

  // 14. Asynchronous start-up.
  (async () => {
    // 14.1 Set up the working folder (store.appDataPath).
    await step14('working folder', initWorkingDirectory);
    // 14.2 Restore from "session.json"; when that succeeds the toast
    //      "✓ Сессия восстановлена", otherwise restoreState() from local storage.
    await step14('restore', restoreAtStartup);
    // 14.3 The remembered map view wins over the restored state's view.
    await step14('stored map view', () => applyStoredMapView(map));
    // 14.4 From now on every end of a move or zoom is remembered.
    await step14('remember map view', () => rememberMapView(map));
    // 14.5 Load the sync settings; a silent sync pull 2 s later.
    await step14('sync settings', startSyncAfterRestore);
    announceRecovery();
    //      The packages of downloads a killed run left: keep or remove each (not awaited).
    offlineMaps.ready().then((m) => m.offerInterruptedDownloads())
      .catch((e) => console.warn('Прерванные скачивания не проверены:', e));
    //      The features that came as chunks of their own and were not used yet.
    await step14('features on demand', startRemainingFeatures);
    document.documentElement.dataset.startup = 'done';
    // 14.6 The first-start introduction is already up: it ends the synchronous steps.
  })();
}

// Resolves once the toolbar and status bar have been painted. Their first frame is the
// engine's costliest (it sets up the drawing of text, corners and borders); drawn while
// Leaflet and the steps run, it no longer delays the frame with the map. The paint is
// observed, not awaited with timers or animation frames: a test's stopped clock holds
// those back.
function afterFirstPaint() {
  return new Promise((resolve) => {
    if (!(globalThis.PerformanceObserver?.supportedEntryTypes || []).includes('paint')) {
      resolve();
      return;
    }
    const observer = new PerformanceObserver(() => {
      observer.disconnect();
      resolve();
    });
    observer.observe({ type: 'paint', buffered: true });
    setTimeout(resolve, FIRST_PAINT_WAIT_MS);
  });
}

afterFirstPaint()
  .then(loadLeaflet)
  .then(startPage)
  .catch((e) => {
    console.error('Запуск страницы не удался:', e);
    showToast(`❌ ${e.message}`, 'error');
  });

