// Page state of monitoring. Nothing here is stored: it starts off with every page.
export const liveState = {
  timer: null,
  // device identity (text) -> its marker: { device (latest record), lat, lng, colour,
  // name, speed, opacity }, drawn by `layer` (made when monitoring is first switched on)
  markers: new Map(),
  layer: null,
  isOpen: false,
  isPolling: false,
  consecutiveErrors: 0,
  // the devices of the last good answer, shown again on the present clock when a tick fails
  lastDevices: null,
  firstFitDone: false,
  // the request waiting for its answer ({ controller }) or null: one at a time
  inFlight: null,
  // grows at every start and stop, so an answer of an earlier run is dropped
  run: 0,
};
