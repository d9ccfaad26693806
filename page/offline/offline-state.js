// State of the area selection and of a running download, shared by the offline modules.
export const dl = {
  dlSelectActive: false,
  dlStartLatLng: null,
  // the rectangle on the map; stays while the settings window is open
  dlSelectRect: null,
  // the stored area { south, west, north, east }; kept after cancel
  _dlBounds: null,
  // abort handle of the running download, null when none runs
  dlAbortController: null,
};

export function removeSelectRect(map) {
  if (dl.dlSelectRect && map) map.removeLayer(dl.dlSelectRect);
  dl.dlSelectRect = null;
}
