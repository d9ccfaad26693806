// The stored settings: which control holds each, its start value, how its value is
// shown beside it, and how a control's raw value becomes the stored one.
import { UTF8, FILE_ENCODINGS } from '../core/code-page.js';

// kind: 'int' (sliders), 'radius' (the radius field), 'color', 'choice' (a list: one of
// `choices`), 'text' (a line of text, trimmed). shown: the element showing the value, with its suffix.
export const SETTINGS = Object.freeze([
  { key: 'iconSize', id: 'setting-icon-size', kind: 'int', start: 16, shown: 'icon-size-val', suffix: 'px' },
  { key: 'trackWidth', id: 'setting-track-width', kind: 'int', start: 3, shown: 'trk-width-val', suffix: 'px' },
  { key: 'defaultRadius', id: 'setting-default-radius', kind: 'radius', start: 50 },
  { key: 'liveMarkerSize', id: 'setting-live-marker-size', kind: 'int', start: 3, shown: 'live-marker-size-val', suffix: '' },
  { key: 'liveLabelSize', id: 'setting-live-label-size', kind: 'int', start: 3, shown: 'live-label-size-val', suffix: '' },
  { key: 'oziEncoding', id: 'setting-ozi-encoding', kind: 'choice', start: UTF8, choices: FILE_ENCODINGS },
  { key: 'colorWpt', id: 'setting-color-wpt', kind: 'color', start: '#df7a4a' },
  { key: 'colorTrack', id: 'setting-color-track', kind: 'color', start: '#4adf7a' },
  { key: 'colorRoute', id: 'setting-color-route', kind: 'color', start: '#4a8adf' },
  { key: 'colorRadiusFill', id: 'setting-color-radius-fill', kind: 'color', start: '#4a8adf' },
  { key: 'colorRadiusStroke', id: 'setting-color-radius-stroke', kind: 'color', start: '#4a8adf' },
  { key: 'radiusOpacity', id: 'setting-radius-opacity', kind: 'int', start: 15, shown: 'radius-opacity-val', suffix: '%' },
  { key: 'colorOsrm', id: 'setting-color-osrm', kind: 'color', start: '#4a8adf' },
  { key: 'colorSearch', id: 'setting-color-search', kind: 'color', start: '#4a8adf' },
  { key: 'gnssSource', id: 'setting-gnss-source', kind: 'choice', start: 'gpsd', choices: ['gpsd', 'serial'] },
  { key: 'gpsdAddress', id: 'setting-gpsd-address', kind: 'text', start: 'localhost:2947' },
  { key: 'gnssDevice', id: 'setting-gnss-device', kind: 'text', start: '' },
  { key: 'gnssBaud', id: 'setting-gnss-baud', kind: 'choice', start: '4800', choices: ['4800', '9600', '19200', '38400', '57600', '115200'] },
]);

/** Whether a value is one of a list setting's choices. */
export const isChoice = (setting, value) => setting.choices.includes(value);

export const settingByKey = Object.freeze(Object.fromEntries(SETTINGS.map((s) => [s.key, s])));

// The stored value of a control's raw text; the start value when the text gives
// nothing usable (the radius also refuses negative numbers, a list any other text).
export function settingValue(setting, raw) {
  const text = raw == null ? '' : String(raw).trim();
  if (setting.kind === 'color' || setting.kind === 'text') return text || setting.start;
  if (setting.kind === 'choice') return isChoice(setting, text) ? text : setting.start;
  const n = parseInt(text, 10);
  if (!Number.isFinite(n)) return setting.start;
  if (setting.kind === 'radius' && n < 0) return setting.start;
  return n;
}

// The text shown beside a control for a value (null for controls without one).
export function shownText(setting, value) {
  return setting.shown ? `${value}${setting.suffix}` : null;
}
