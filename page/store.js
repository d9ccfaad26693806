// Page-wide state shared by every feature: the geodata collections, their counters,
// the undo stack and the frame's mode and lock. Modules import this object; nothing
// hangs on `window`. Change announcements go through `bus` (see emitter.js).
import { createEmitter } from './emitter.js';

export const store = {
  // geodata collections
  waypoints: [],
  waypointSets: [],
  activeSetId: null,
  tracks: [],
  selectedTrackId: null,
  currentTrackDraw: null,
  // for a continued track: copies of its points and point data as they were when it began
  currentTrackSnapshot: null,
  routes: [],
  currentRouteDraw: null,
  importedGpxFiles: [],
  undoStack: [],
  // counters; ids are never given back
  wpCounter: 1,
  trackIdCounter: 1,
  routeIdCounter: 1,
  waypointSetIdCounter: 1,
  // frame
  map: null,
  currentMode: 'hand',
  objectsLocked: false,
  // base layer: the Leaflet layer on the map, its name (the layer's identity) and the
  // map's projection, "EPSG3857" or "EPSG3395"
  currentBaseLayer: null,
  currentBaseLayerName: 'OpenStreetMap',
  currentCRS: 'EPSG3857',
  // the remote layer catalog once loaded: { base: [...], overlays: [...] } of entries
  tileCatalog: null,
  // working folder path (none until set up, always none without the host)
  appDataPath: null,
};

// Events in use: 'waypoints-changed', 'sets-changed', 'tracks-changed', 'routes-changed',
// 'mode-changed', 'lock-changed', 'layer-changed', 'state-applied',
// 'modal-opened', 'modal-closed' (detail: the window's id).
export const bus = createEmitter();
