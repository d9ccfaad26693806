// The area the user selects for a download and the download under way, shared by the
// offline modules. The field names are the ones the rest of the page knows them by.

// The selection on the map and the stored area it leaves behind.
export const downloadArea = {
  // true while the page waits for a rectangle to be dragged
  dlSelectActive: false,
  // where the mouse button went down
  dlStartLatLng: null,
  // the rectangle on the map; stays while the settings window is open
  dlSelectRect: null,
  // the stored area { south, west, north, east }; set when the settings window opens, kept after cancel
  _dlBounds: null,
};

// The download that runs now, if any.
export const downloadRun = {
  // abort handle of the running download, null when none runs
  dlAbortController: null,
  // { path, job } of the package "⬇ Продолжить" continues, null when none
  resumable: null,
};

export function removeSelectRect(map) {
  if (downloadArea.dlSelectRect && map) map.removeLayer(downloadArea.dlSelectRect);
  downloadArea.dlSelectRect = null;
}
