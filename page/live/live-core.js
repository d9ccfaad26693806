// Participant monitoring without the DOM: the device list's address, the answer's
// check, a device's identity, colour, marker sizes and texts, and the panel's order.
// Times are milliseconds since the epoch; `now` is passed in so the page clock rules.

const LIVE_API_PATH = '/api/live2/devices';
export const LIVE_POLL_MS = 4000;
export const LIVE_REQUEST_TIMEOUT_MS = 5000;
const LIVE_OFFLINE_TIMEOUT = 30000;
export const LIVE_ERRORS_SHOWN = 3;
export const LIVE_FADED_OPACITY = 0.3;
const LIVE_SIZE_DEFAULT = 3;
const LIVE_NAME_MAX = 14;
// More markers and rows than a navigator can read cost the page seconds at every answer.
export const LIVE_SHOWN_MAX = 2000;
// Twice the largest list the server keeps by default (20,000 devices of about 200 bytes);
// a parsed answer takes some 40 times its size in memory.
export const LIVE_ANSWER_MAX_BYTES = 8 * 1024 * 1024;

const MINUTE_MS = 60000;

// The device list's address from the configured monitoring server; a query on it (the
// server's read key) is kept. Null when nothing usable is configured.
export function liveDevicesUrl(configured) {
  const text = typeof configured === 'string' ? configured.trim() : '';
  if (!text) return null;
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (!url.pathname.endsWith(LIVE_API_PATH)) url.pathname = url.pathname.replace(/\/+$/, '') + LIVE_API_PATH;
  url.hash = '';
  return url.href;
}

// The devices of a good answer, or null for anything else (a failure).
export function answerDevices(body) {
  if (!body || typeof body !== 'object' || body.ok !== true || !Array.isArray(body.devices)) return null;
  return body.devices.filter((d) => d && typeof d === 'object' && !Array.isArray(d));
}

export function deviceIdentity(d) {
  const id = d.deviceId ?? d.name;
  return id == null ? '' : String(id);
}

const coordinate = (v) => (typeof v === 'number' && Number.isFinite(v) && v !== 0 ? v : null);

export function hasPosition(d) {
  return coordinate(d.lat) !== null && coordinate(d.lon) !== null
    && Math.abs(d.lat) <= 90 && Math.abs(d.lon) <= 180;
}

// Each device's report time, parsed once: colour, order, rows and header ask for it four
// or five times an answer.
const parsedTimes = new WeakMap(); // device -> { raw, t }

// Time of the last report in ms, or null when absent or unreadable.
function reportTime(d) {
  const raw = d.lastUpdate;
  const known = parsedTimes.get(d);
  if (known && known.raw === raw) return known.t;
  let t = raw == null || raw === '' ? null : new Date(raw).getTime();
  if (!Number.isFinite(t)) t = null;
  parsedTimes.set(d, { raw, t });
  return t;
}

export const LIVE_COLOURS = Object.freeze({ online: '#22C55E', recent: '#FFD600', older: '#FF9800', old: '#888888' });

export function liveMarkerColor(d, now = Date.now()) {
  if (d.status === 'online') return LIVE_COLOURS.online;
  const t = reportTime(d);
  if (t === null) return LIVE_COLOURS.old;
  const minutes = (now - t) / MINUTE_MS;
  if (minutes <= 5) return LIVE_COLOURS.recent;
  if (minutes <= 30) return LIVE_COLOURS.older;
  return LIVE_COLOURS.old;
}

export function isOnline(d, now = Date.now()) {
  const t = reportTime(d);
  return t !== null && now - t < LIVE_OFFLINE_TIMEOUT;
}

// Drawn faded and with a grey dot: a report that is known and too old.
export function isOffline(d, now = Date.now()) {
  const t = reportTime(d);
  return t !== null && now - t > LIVE_OFFLINE_TIMEOUT;
}

// A slider value; anything that is not a number counts as the default.
function liveSize(raw) {
  const n = typeof raw === 'number' ? raw : parseInt(String(raw ?? ''), 10);
  return Number.isFinite(n) ? n : LIVE_SIZE_DEFAULT;
}

// Marker geometry for marker size s and label size l (both 1 to 10).
export function liveMarkerSizes(s, l) {
  const d = 3 * liveSize(s) + 8;
  const label = Math.round(1.2 * liveSize(l) + 7);
  const width = Math.max(d + 8, 100);
  return {
    diamond: d,
    star: Math.round(0.44 * d),
    label,
    speedLabel: Math.max(label - 2, 8),
    width,
    height: d + label + 20,
    anchor: [width / 2, d / 2 + 4],
  };
}

// The name on the marker: longer than 14 characters, its first 13 and "…".
export function markerName(name) {
  const chars = Array.from(name == null ? '' : String(name));
  return chars.length > LIVE_NAME_MAX ? chars.slice(0, LIVE_NAME_MAX - 1).join('') + '…' : chars.join('');
}

export const labelName = (d) => (d.name == null || d.name === '' ? 'Unknown' : String(d.name));

const roundedOrNull = (v) => (typeof v === 'number' && Number.isFinite(v) && Math.round(v) !== 0 ? Math.round(v) : null);

// A device that stopped reporting shows no speed: its last one is no longer true, and it
// would read as the speed of a car still on the move.
const OFFLINE_SPEED_TEXT = '—';

// The speed line under a marker's name: only above 1 km/h, none once offline.
export function markerSpeedText(d, now = Date.now()) {
  const v = roundedOrNull(d.speed);
  return v !== null && v > 1 && !isOffline(d, now) ? `${v} км/ч` : null;
}

// The row's speed: "—" once offline, so that the place of the speed says it is not known.
export function panelSpeedText(d, now = Date.now()) {
  if (isOffline(d, now)) return OFFLINE_SPEED_TEXT;
  const v = roundedOrNull(d.speed);
  return v === null ? null : `${v} км/ч`;
}

const pad2 = (n) => String(n).padStart(2, '0');

function clockText(d, withSeconds) {
  const t = reportTime(d);
  if (t === null) return null;
  const at = new Date(t);
  const hm = `${pad2(at.getHours())}:${pad2(at.getMinutes())}`;
  return withSeconds ? `${hm}:${pad2(at.getSeconds())}` : hm;
}

const hasNumber = (v) => typeof v === 'number' && Number.isFinite(v);

// The device pop-up's lines; every missing value is "—" (a speed or altitude of 0 too).
export function popupLines(d) {
  const speed = roundedOrNull(d.speed);
  const altitude = roundedOrNull(d.altitude);
  const dash = (v, suffix) => (v === null ? '—' : `${v}${suffix}`);
  const coords = hasNumber(d.lat) && hasNumber(d.lon) ? `${d.lat.toFixed(5)}, ${d.lon.toFixed(5)}` : '—';
  return {
    name: d.name == null ? '' : String(d.name),
    motion: `🏎 ${dash(speed, ' км/ч')} · 📡 ${dash(altitude, ' м')}`,
    state: `🔋 ${dash(hasNumber(d.battery) ? d.battery : null, '%')} · 🕐 ${clockText(d, true) ?? '—'}`,
    coords,
  };
}

// The panel row's meta line: report time and battery, the present ones.
export function rowMetaText(d) {
  const parts = [];
  const time = clockText(d, false);
  if (time) parts.push(time);
  if (hasNumber(d.battery)) parts.push(`🔋${d.battery}%`);
  return parts.join(' · ');
}

const collator = new Intl.Collator(undefined);

// Online devices first, then the rest; each group by name in alphabetical order.
export function sortDevices(devices, now = Date.now()) {
  return devices
    .map((d) => ({ d, online: isOnline(d, now), name: d.name == null ? '' : String(d.name) }))
    .sort((a, b) => (a.online === b.online ? collator.compare(a.name, b.name) : a.online ? -1 : 1))
    .map((e) => e.d);
}

// The devices with a position that get a marker and a row: the first LIVE_SHOWN_MAX in
// the panel's order; `hidden` counts the others with a position.
export function shownDevices(devices, now = Date.now()) {
  const placed = sortDevices(devices.filter(hasPosition), now);
  return { shown: placed.slice(0, LIVE_SHOWN_MAX), hidden: Math.max(0, placed.length - LIVE_SHOWN_MAX) };
}

export const moreText = (hidden) => (hidden > 0 ? `… и ещё ${hidden}` : '');

export const TOO_LARGE_TEXT = `⚠ Ответ сервера мониторинга больше ${LIVE_ANSWER_MAX_BYTES / 1024 / 1024} МБ — не принят`;

export function headerText(devices, now = Date.now()) {
  const online = devices.filter((d) => isOnline(d, now)).length;
  return `Участники (${online}/${devices.length})`;
}
