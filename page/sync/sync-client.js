// The three requests of the sync server. Each resolves to { status, ok, body } (body:
// the parsed JSON, undefined when the answer is not JSON) and rejects when no answer
// comes (network failure, time-out). No request is retried.
import { syncBase } from './sync-core.js';

export class SyncOffError extends Error {}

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

async function request(url, { method = 'GET', headers = {}, body, timeoutMs = 0 } = {}) {
  const controller = timeoutMs > 0 ? new AbortController() : null;
  const timer = controller ? setTimeout(() => controller.abort(), timeoutMs) : null;
  try {
    const res = await fetch(url, {
      method, headers, body, cache: 'no-store', credentials: 'omit', signal: controller?.signal,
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
    if (timer) clearTimeout(timer);
  }
}

const JSON_TYPE = { 'Content-Type': 'application/json' };

export const registerRequest = (server, email, deviceId) => request(syncApiUrl(server, '/api/email/register'), {
  method: 'POST', headers: JSON_TYPE, body: JSON.stringify({ email, deviceId, deviceType: 'desktop' }),
});

export const pullRequest = (server, email, key, { timeoutMs = 0 } = {}) => request(syncApiUrl(server, '/api/sync/pull'), {
  headers: syncHeaders(email, key), timeoutMs,
});

export const pushRequest = (server, email, key, body) => request(syncApiUrl(server, '/api/sync/push'), {
  method: 'POST', headers: { ...JSON_TYPE, ...syncHeaders(email, key) }, body: JSON.stringify(body),
});
