// What the progress area says while a download runs, and the counts of its final toast (no DOM).
import { formatCount } from '../core/text.js';
import { progressFigures } from './tile-fetch.js';

// The failed positions are shown as they come: a download that fails tile after tile says so
// long before its end.
// present: the positions a continued package held already (not in done or total); stale: those
// of them fetched again, being old (in done and total).
export function progressText(done, total, errors, elapsedSec, present = 0, stale = 0) {
  const { pct, speed, remaining } = progressFigures(done, total, elapsedSec);
  const failed = errors > 0 ? ` · ошибок: ${formatCount(errors)}` : '';
  const had = present > 0 ? ` · уже были: ${formatCount(present)}` : '';
  const old = stale > 0 ? ` · обновляются: ${formatCount(stale)}` : '';
  return {
    pct,
    status: `${formatCount(done)} / ${formatCount(total)} тайлов (${pct}%)${failed}${had}${old}`,
    speed: `${speed} т/с · ~${remaining} сек`,
  };
}

// The status before the first tile: what is being prepared, the host's package file on disk or
// the in-memory database of the page's SQLite library.
export const preparingText = (onDisk) => (onDisk ? 'Создание файла пакета...' : 'Инициализация sql.js...');

// "(N тайлов)", with what the package held before, what was refreshed (refreshing: the old
// tiles fetched again, and those whose fetch failed, kept as they were) and what is still
// missing when any.
export function savedCounts(saved, present, missing, refresh) {
  const notes = [
    present > 0 ? `уже были: ${present}` : '',
    refresh ? `обновлено: ${refresh.refreshed}` : '',
    refresh?.left > 0 ? `не обновлено: ${refresh.left}` : '',
    missing > 0 ? `не скачано: ${missing}` : '',
  ].filter(Boolean);
  return `(${saved} тайлов${notes.length ? `; ${notes.join('; ')}` : ''})`;
}
