// "Обновить старше N дней" (no DOM): a download into a package on disk fetches again the tiles
// it holds from longer ago than N days (or from an unknown time: a package written before the
// fetch times were kept). A failed fetch keeps the old tile.
export const REFRESH_DEFAULT_DAYS = 30;
export const REFRESH_MIN_DAYS = 1;
export const REFRESH_MAX_DAYS = 3650;
export const REFRESH_DAYS_REFUSED = `Обновить старше N дней: укажите целое число дней от ${REFRESH_MIN_DAYS} до ${REFRESH_MAX_DAYS}`;
const DAY_S = 86400;

// The days typed, or null when they are not a whole number within the limits.
export function parseRefreshDays(text) {
  const s = String(text ?? '').trim();
  if (!/^\d+$/.test(s)) return null;
  const days = Number(s);
  return days >= REFRESH_MIN_DAYS && days <= REFRESH_MAX_DAYS ? days : null;
}

// The fetch time (seconds since 1970) before which a tile counts as old.
export function staleBefore(days, nowMs = Date.now()) {
  return Math.floor(nowMs / 1000) - days * DAY_S;
}
