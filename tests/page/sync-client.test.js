import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SYNC_TIMEOUTS, registerRequest, pullRequest, pushRequest,
} from '../../page/sync/sync-client.js';
import { startSilentServer } from '../silent-server.js';

test('every request gives up on a server that takes the connection and never answers', async (t) => {
  const silent = await startSilentServer(t);
  const saved = { ...SYNC_TIMEOUTS };
  t.after(() => Object.assign(SYNC_TIMEOUTS, saved));
  // The other time-out far away, so each request shows which one it waits on.
  const cases = [
    ['registration', { transferMs: 1000, checkMs: 600000 }, () => registerRequest(silent.url, 'a@b.cd', 'desktop-1')],
    ['push', { transferMs: 1000, checkMs: 600000 }, () => pushRequest(silent.url, 'a@b.cd', 'k', { version: 1 })],
    ['pull', { transferMs: 1000, checkMs: 600000 }, () => pullRequest(silent.url, 'a@b.cd', 'k')],
    ['check', { transferMs: 600000, checkMs: 1000 }, () => pullRequest(silent.url, 'a@b.cd', 'k', { check: true })],
  ];
  for (const [what, timeouts, send] of cases) {
    Object.assign(SYNC_TIMEOUTS, timeouts);
    const before = silent.connections();
    await assert.rejects(send(), { name: 'AbortError' }, what);
    assert.ok(silent.connections() > before, `${what}: the request reached the server`);
  }
});
