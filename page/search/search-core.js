// Address search without the page: the request address, the reading of the answer and the
// texts made from a result. A result is { lat, lng, name, place, displayName }.

// The product token the public services' usage policy asks for (not the app's version).
export const SERVICE_USER_AGENT = 'Kestrune/0.6';
export const SEARCH_LIMIT = 5;
export const RESOLVE_LIMIT = 1;
export const MIN_QUERY_LENGTH = 3;
export const SEARCH_DELAY_MS = 400;

/** A configured server address without trailing slashes; null when empty or not a text. */
export function serviceBase(value) {
  if (typeof value !== 'string') return null;
  const base = value.trim().replace(/\/+$/, '');
  return base === '' ? null : base;
}

/** The search address: "/search" with q, format, limit and accept-language in this order. */
export function nominatimSearchUrl(base, query, limit) {
  return base + '/search?q=' + encodeURIComponent(query) + '&format=json&limit=' + limit + '&accept-language=ru';
}

const parts = (displayName) => String(displayName ?? '').split(',').map((s) => s.trim());

/** The part of a display name before its first comma. */
export function resultName(displayName) {
  return parts(displayName)[0];
}

/** The second and third comma-separated parts of a display name, joined by a comma. */
export function resultPlace(displayName) {
  return parts(displayName).slice(1, 3).filter((s) => s !== '').join(', ');
}

const toNumber = (v) => (typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);

/**
 * The results of a search answer, in the server's order, at most `limit`; elements without
 * a usable point are left out. An answer that is not an array is a failure (throws).
 */
export function normalizeSearchResults(answer, limit = SEARCH_LIMIT) {
  if (!Array.isArray(answer)) throw new Error('the search answer is not a list');
  const out = [];
  for (const el of answer) {
    if (out.length >= limit) break;
    if (!el || typeof el !== 'object') continue;
    const lat = toNumber(el.lat);
    const lng = toNumber(el.lon);
    if (!Number.isFinite(lat) || !Number.isFinite(lng)) continue;
    const displayName = el.display_name == null ? '' : String(el.display_name);
    // A nameless place still needs a text for its row, its marker and its waypoint.
    const name = resultName(displayName) || coordsText(lat, lng);
    out.push({ lat, lng, name, place: resultPlace(displayName), displayName });
  }
  return out;
}

/** Latitude and longitude with five decimals, separated by a comma and a space. */
export function coordsText(lat, lng) {
  return Number(lat).toFixed(5) + ', ' + Number(lng).toFixed(5);
}

/** A route field after a lookup: the name and, in parentheses, the point with four decimals. */
export function resolvedFieldText(result) {
  return result.name + ' (' + Number(result.lat).toFixed(4) + ', ' + Number(result.lng).toFixed(4) + ')';
}

const COORDINATE_TEXT = /^(-?\d+(?:\.\d*)?)\s*,\s*(-?\d+(?:\.\d*)?)$/;

/**
 * A point from a text "number, number" (latitude first; an optional minus, digits, an
 * optional decimal point and digits; blanks around the comma); null for any other text.
 * No range check.
 */
export function parseCoordinateText(text) {
  const m = COORDINATE_TEXT.exec(String(text ?? '').trim());
  return m ? { lat: Number(m[1]), lng: Number(m[2]) } : null;
}
