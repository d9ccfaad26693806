// Where fixes come from: inside the host its `gnss` service (gpsd or a serial receiver, as
// the settings say); in a browser the browser's geolocation. Both hand over the same fix
// records and link states: { state, text }, state one of connecting, unreachable,
// no-receiver, lost, no-fix, fix, off.
import { hostServices, listen } from '../host/runtime.js';
import { fixOfPosition } from './gnss-core.js';

let stopCurrent = null;

function startHost(gnss, settings, onFix, onStatus) {
  const stops = [];
  listen('gnss-fix', (e) => onFix(e.payload)).then((un) => stops.push(un));
  listen('gnss-status', (e) => onStatus(e.payload)).then((un) => stops.push(un));
  const options = settings.source === 'serial'
    ? { source: 'serial', device: settings.device, baud: Number(settings.baud) }
    : { source: 'gpsd', address: settings.address };
  // The states come as events; the answer may arrive after the first of them.
  gnss.start(options).catch((e) => onStatus({ state: 'unreachable', text: e.message || String(e) }));
  return () => {
    for (const un of stops) un();
    gnss.stop().catch(() => {});
  };
}

const GEO_ERRORS = {
  1: { state: 'unreachable', text: 'Браузер не дал доступ к местоположению' },
  2: { state: 'no-fix', text: 'Местоположение пока не определено' },
  3: { state: 'lost', text: 'Местоположение давно не обновлялось' },
};

function startBrowser(onFix, onStatus) {
  const geo = globalThis.navigator?.geolocation;
  if (!geo) {
    onStatus({ state: 'unreachable', text: 'Браузер не умеет определять местоположение' });
    return () => {};
  }
  onStatus({ state: 'connecting', text: 'Подключение: местоположение браузера…' });
  let state = 'connecting';
  const id = geo.watchPosition((pos) => {
    if (state !== 'fix') onStatus({ state: (state = 'fix'), text: 'Местоположение браузера' });
    onFix(fixOfPosition(pos));
  }, (err) => {
    const s = GEO_ERRORS[err.code] || { state: 'unreachable', text: err.message };
    state = s.state;
    onStatus(s);
  }, { enableHighAccuracy: true, maximumAge: 0 });
  return () => geo.clearWatch(id);
}

export function startSource(settings, onFix, onStatus) {
  stopSource();
  const gnss = hostServices()?.gnss;
  stopCurrent = gnss ? startHost(gnss, settings, onFix, onStatus) : startBrowser(onFix, onStatus);
}

export function stopSource() {
  if (stopCurrent) stopCurrent();
  stopCurrent = null;
}

/** The serial devices the host can open ([] in a browser). */
export async function serialDevices() {
  const gnss = hostServices()?.gnss;
  if (!gnss) return [];
  try {
    return (await gnss.devices()).map((d) => d.path);
  } catch {
    return [];
  }
}
