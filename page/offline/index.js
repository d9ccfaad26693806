// Offline maps: the offline-maps window, area selection (D), the download settings and
// the download itself. `refillDownloadLists` is the layer feature's hook for the lists.
import { setAction } from '../frame/actions.js';
import { startAreaSelect, cancelAreaSelect, onAreaSelected } from './area-select.js';
import { initOfflineWindow } from './offline-window.js';
import { initDownloadSettings, openDownloadSettings, cancelDownloadSettings, updateDownloadEstimate, getSelectedOverlays } from './settings-window.js';
import { downloadTiles, stopTileDownload } from './download.js';

export { refillDownloadLists, dlLayerList, dlOverlayList } from './layer-lists.js';
export { startAreaSelect, cancelAreaSelect, openDownloadSettings, cancelDownloadSettings, updateDownloadEstimate, getSelectedOverlays, downloadTiles, stopTileDownload };

export function initOfflineMaps() {
  initOfflineWindow({ startAreaSelect });
  initDownloadSettings({ download: downloadTiles, stop: stopTileDownload });
  onAreaSelected(openDownloadSettings);
  setAction('startAreaSelect', startAreaSelect);
}
