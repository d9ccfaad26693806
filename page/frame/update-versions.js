// Version texts, release packages, dates and error texts of the update check; no DOM.

// Trimmed, one leading "v"/"V" dropped, cut at the first white space.
export function normalizeVersion(value) {
  const text = value === undefined || value === null ? '' : String(value).trim();
  return text.replace(/^[vV]/, '').split(/\s/)[0];
}

// 1 when a is newer than b, -1 when older, 0 when equal; "-suffix" ignored, missing parts 0.
export function compareVersions(a, b) {
  const parts = (v) => normalizeVersion(v).split('-')[0].split('.').map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
  const pa = parts(a);
  const pb = parts(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] || 0;
    const y = pb[i] || 0;
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
}

// The release asset for this system: by preferred name ending, else the first downloadable.
export function pickReleaseAsset(assets, userAgent = globalThis.navigator?.userAgent || '') {
  if (!Array.isArray(assets)) return null;
  const list = assets.filter((a) => a && typeof a === 'object');
  const endings = userAgent.includes('Windows') ? ['.exe', '.msi'] : ['.appimage', '.deb', '.rpm'];
  for (const ending of endings) {
    const found = list.find((a) => typeof a.name === 'string' && a.name.toLowerCase().endsWith(ending));
    if (found) return found;
  }
  return list.find((a) => a.browser_download_url) || null;
}

// "05.03.2025", or null for an empty value or one that is not a date.
export function formatPublishedDate(value) {
  if (value === undefined || value === null || value === '') return null;
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return null;
  return date.toLocaleDateString('ru-RU', { day: '2-digit', month: '2-digit', year: 'numeric' });
}

const nonBlank = (v) => typeof v === 'string' && v.trim() !== '';

// The error itself when a non-blank text, else its message, else the fallback.
export function getErrorMessage(error, fallback = 'Ошибка обновления') {
  if (nonBlank(error)) return error;
  if (error && nonBlank(error.message)) return error.message;
  return fallback;
}
