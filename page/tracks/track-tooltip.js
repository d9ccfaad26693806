// Text of a track point's tooltip: one line per item of the point's data, each label in
// bold. Pure: a track record and an index in, markup of escaped texts out.
import { escapeHtml } from '../core/text.js';
import { haversine } from '../core/geo.js';
import { formatSyncTime } from '../core/badges.js';

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const isText = (v) => typeof v === 'string' && v !== '';

// Date-time texts as GPX files carry them (ISO 8601: a date, optionally a time and a zone).
// Anything else is shown as written, also what Date.parse would guess at ("5", "May 1").
const ISO_DATE_TIME = /^\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?$/i;

/** Milliseconds of a stored time text, or NaN when it is not a readable date-time. */
export function readableTimeMs(text) {
  if (typeof text !== 'string') return NaN;
  const t = text.trim();
  if (!ISO_DATE_TIME.test(t)) return NaN;
  return Date.parse(t.replace(',', '.'));
}

/** A stored time as a local date and time in Russian style, or the text as stored. */
export function formatPointTime(text) {
  return Number.isNaN(readableTimeMs(text)) ? String(text) : formatSyncTime(text.trim().replace(',', '.'));
}

/** Sum of the distances from the first point up to point idx, in km. */
function distanceFromStartKm(points, idx) {
  let metres = 0;
  for (let i = 1; i <= idx && i < points.length; i++) {
    const a = points[i - 1];
    const b = points[i];
    metres += haversine(a.lat, a.lng, b.lat, b.lng);
  }
  return metres / 1000;
}

// The data items after the position, in their order: [field, label, value text].
const DATA_ITEMS = [
  ['ele', 'Высота:', (v) => v.toFixed(1) + ' м'],
  ['time', 'Время:', formatPointTime],
  ['speed', 'Скорость:', (v) => (v * 3.6).toFixed(1) + ' км/ч'],
  ['course', 'Курс:', (v) => v.toFixed(1) + '°'],
  ['sat', 'Спутники:', (v) => String(v)],
  ['hdop', 'HDOP:', (v) => v.toFixed(1)],
  ['vdop', 'VDOP:', (v) => v.toFixed(1)],
  ['pdop', 'PDOP:', (v) => v.toFixed(1)],
  ['hr', 'Пульс:', (v) => v + ' уд/мин'],
  ['cad', 'Каденс:', (v) => String(v)],
  ['temp', 'Температура:', (v) => v.toFixed(1) + '°C'],
  ['power', 'Мощность:', (v) => v + ' Вт'],
  ['name', 'Имя:', (v) => v],
  ['desc', 'Описание:', (v) => v],
];
const TEXT_FIELDS = new Set(['time', 'name', 'desc']);

/**
 * The tooltip's lines as plain texts: { label, value }. The first line is the position
 * ("Точка #3" in bold, then " из 10"), given as label "Точка #3" and value "из 10".
 * Items whose field is absent, null or not a number (not a text for time, name and
 * description) are left out. An index outside the track gives no lines.
 */
export function trackPointTooltipItems(track, idx) {
  const points = (track && track.points) || [];
  const p = points[idx];
  if (!p) return [];
  const data = (track.pointsData && track.pointsData[idx]) || {};
  const items = [
    { label: 'Точка #' + (idx + 1), value: 'из ' + points.length },
    { label: 'Lat:', value: Number(p.lat).toFixed(6) },
    { label: 'Lon:', value: Number(p.lng).toFixed(6) },
  ];
  for (const [field, label, text] of DATA_ITEMS) {
    const v = data[field];
    const present = TEXT_FIELDS.has(field) ? isText(v) : isNum(v);
    if (present) items.push({ label, value: text(v) });
  }
  if (idx > 0) items.push({ label: 'От старта:', value: distanceFromStartKm(points, idx).toFixed(2) + ' км' });
  return items;
}

/** Markup of a point tooltip: one line per item, the label bold, every text escaped. */
export function formatTrackPointTooltip(track, idx) {
  const lines = trackPointTooltipItems(track, idx).map((it) => `<b>${escapeHtml(it.label)}</b> ${escapeHtml(it.value)}`);
  return `<div class="track-point-tip">${lines.join('<br>')}</div>`;
}
