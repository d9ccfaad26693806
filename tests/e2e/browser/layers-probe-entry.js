// Test-only bundle entry: the real page start-up plus the layer modules made reachable
// from the test (the shipped page exposes nothing on window).
import '../../../page/main.js';
import * as frame from '../../../page/frame/index.js';
import { store, bus } from '../../../page/store.js';
import * as baseLayer from '../../../page/layers/base-layer.js';
import * as projection from '../../../page/layers/projection.js';
import * as setLayer from '../../../page/layers/set-layer.js';
import * as layerWindow from '../../../page/layers/layer-window.js';
import * as overlays from '../../../page/layers/overlays.js';
import * as tileCatalog from '../../../page/layers/tile-catalog.js';
import * as coverage from '../../../page/layers/package-coverage.js';
import * as coverageDraw from '../../../page/layers/coverage-draw.js';

globalThis.__layers = { frame, store, bus, baseLayer, projection, setLayer, layerWindow, overlays, tileCatalog, coverage, coverageDraw };
