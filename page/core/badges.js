// Text of the sync badge and the source tag shown after a record's name in the waypoint
// table, the track list and the route list.

import { escapeHtml } from './text.js';

const pad2 = (n) => String(n).padStart(2, '0');

/** Local date and time in Russian style: DD.MM.YYYY, HH:MM:SS (24-hour). Unreadable text comes back as is. */
export function formatSyncTime(isoText) {
  const d = new Date(isoText);
  if (Number.isNaN(d.getTime())) return String(isoText);
  return (
    pad2(d.getDate()) + '.' + pad2(d.getMonth() + 1) + '.' + d.getFullYear() + ', ' +
    pad2(d.getHours()) + ':' + pad2(d.getMinutes()) + ':' + pad2(d.getSeconds())
  );
}

/** Hover title of the sync badge, or '' when the record was never synced. */
export function syncBadgeTitle(record) {
  if (!record || !record.syncedAt) return '';
  const from = record.source === 'android' ? 'Android' : 'desktop';
  return 'Синхр. с ' + from + ' · ' + formatSyncTime(record.syncedAt);
}

/** Markup of the sync badge "☁", or '' when the record was never synced. */
export function syncBadgeHtml(record) {
  const title = syncBadgeTitle(record);
  if (!title) return '';
  return `<span class="sync-badge" title="${escapeHtml(title)}" style="font-size:10px;opacity:0.7;margin-left:4px">☁</span>`;
}

/** Escaped text of the source tag: the source when set and not "desktop", else ''. */
export function sourceTagText(record) {
  const source = record && record.source;
  if (source == null || source === '' || source === 'desktop') return '';
  return escapeHtml(source);
}

/** Source tag wrapped in a span with the caller's inline style (each list gives its look), or ''. */
export function sourceTagHtml(record, style = '') {
  const text = sourceTagText(record);
  if (!text) return '';
  return `<span class="source-tag"${style ? ` style="${escapeHtml(style)}"` : ''}>${text}</span>`;
}
