// Offline maps: the offline-maps window, area selection (D), the download settings and
// the download itself. The download lists follow the remote catalog: `refillDownloadLists`
// runs as a step of every layer-window rebuild (registered here, so layers never imports offline).
import { store } from '../store.js';
import { setAction } from '../frame/actions.js';
import { onLayerUIBuild } from '../layers/layer-window.js';
import { refillDownloadLists } from './layer-lists.js';
import { startAreaSelect, cancelAreaSelect, onAreaSelected } from './area-select.js';
import { initOfflineWindow } from './offline-window.js';
import { initDownloadSettings, openDownloadSettings, cancelDownloadSettings, updateDownloadEstimate, getSelectedOverlays } from './settings-window.js';
import { downloadTiles, stopTileDownload, resumeDownload } from './download.js';
import { followAreaCoverage, initAreaCoverage } from './area-coverage.js';

export { offerInterruptedDownloads } from './leftovers.js';

export { refillDownloadLists, dlLayerList, dlOverlayList } from './layer-lists.js';
export { startAreaSelect, cancelAreaSelect, openDownloadSettings, cancelDownloadSettings, updateDownloadEstimate, getSelectedOverlays, downloadTiles, stopTileDownload };

export function initOfflineMaps() {
  initOfflineWindow({ startAreaSelect });
  initDownloadSettings({ download: downloadTiles, stop: stopTileDownload, resume: resumeDownload });
  initAreaCoverage();
  onAreaSelected((bounds) => {
    openDownloadSettings(bounds);
    followAreaCoverage();
  });
  setAction('startAreaSelect', startAreaSelect);
  onLayerUIBuild(refillDownloadLists);
  // A catalog installed before this step registered is taken over at once.
  if (store.tileCatalog) refillDownloadLists(store.tileCatalog);
}
