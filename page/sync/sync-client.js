// The three requests of the sync server. Each resolves to { status, ok, body } (body:
// the parsed JSON, undefined when the answer is not JSON) and rejects when no answer
// comes (network failure, time-out). No request is retried.
import { syncBase } from './sync-core.js';

// How long a request waits for the whole answer: a server that takes the connection and
// never answers would otherwise leave the window saying "Отправка..." for good. The
// account check and the content summary only look, so they give up sooner. Tests shorten
// these.
export const SYNC_TIMEOUTS = { transferMs: 30000, checkMs: 5000 };

class SyncOffError extends Error {}

/** The server's base address followed by the path; rejects when no server is set up. */
export function syncApiUrl(server, path) {
  const base = syncBase(server);
  if (!base) throw new SyncOffError('Синхронизация не настроена');
  return base + path;
}

/** The two authentication headers. */
export function syncHeaders(email, key) {
  return { 'X-Sync-Email': email, 'X-Sync-Key': key };
}

async function request(url, { method = 'GET', headers = {}, body, timeoutMs }) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const res = await fetch(url, {
      method, headers, body, cache: 'no-store', credentials: 'omit', signal: controller.signal,
    });
    const text = await res.text();
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = undefined;
    }
    return { status: res.status, ok: res.ok, body: parsed };
  } finally {
    clearTimeout(timer);
  }
}

const JSON_TYPE = { 'Content-Type': 'application/json' };

/** Registration; `pickupToken` is the one an earlier answer for this binding handed out. */
export const registerRequest = (server, email, deviceId, pickupToken = '') => request(syncApiUrl(server, '/api/email/register'), {
  method: 'POST', headers: JSON_TYPE,
  body: JSON.stringify({ email, deviceId, deviceType: 'desktop', ...(pickupToken ? { pickupToken } : {}) }),
  timeoutMs: SYNC_TIMEOUTS.transferMs,
});

/** The pull; { check: true } for the account check and the content summary. */
export const pullRequest = (server, email, key, { check = false } = {}) => request(syncApiUrl(server, '/api/sync/pull'), {
  headers: syncHeaders(email, key), timeoutMs: check ? SYNC_TIMEOUTS.checkMs : SYNC_TIMEOUTS.transferMs,
});

export const pushRequest = (server, email, key, body) => request(syncApiUrl(server, '/api/sync/push'), {
  method: 'POST', headers: { ...JSON_TYPE, ...syncHeaders(email, key) }, body: JSON.stringify(body),
  timeoutMs: SYNC_TIMEOUTS.transferMs,
});
