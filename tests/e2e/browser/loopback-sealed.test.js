// The browser of the tests is sealed below the request guard: its resolver answers loopback
// only, so a name that this machine itself resolves (its own host name, from /etc/hosts)
// does not resolve in the browser, while 127.0.0.1 and localhost still reach a server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import os from 'node:os';
import { lookup } from 'node:dns/promises';
import { useBrowser } from './harness.js';

const browser = useBrowser();

// A host name the system resolves to loopback without asking any outside server.
async function locallyResolvedName() {
  for (const name of [os.hostname(), 'localhost.localdomain', 'ip6-localhost']) {
    if (!name || name === 'localhost') continue;
    const found = await lookup(name, { all: true }).catch(() => []);
    if (found.some((a) => a.address === '127.0.0.1')) return name;
  }
  return null;
}

test('only loopback names resolve in the test browser', async (t) => {
  const name = await locallyResolvedName();
  if (!name) {
    t.skip('no name besides localhost resolves to 127.0.0.1 on this machine');
    return;
  }
  const server = http.createServer((req, res) => res.end('ok'));
  await new Promise((r) => server.listen(0, '0.0.0.0', r));
  t.after(() => new Promise((r) => server.close(r)));
  const { port } = server.address();

  // A bare context: no request guard of the harness, only the browser's own resolver.
  const context = await browser.browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  const fetchFrom = async (url) => {
    try {
      const res = await page.goto(url, { timeout: 15000 });
      return `${res.status()} ${await res.text()}`;
    } catch (e) {
      return (/net::[A-Z_]+/.exec(e.message) || [e.message])[0];
    }
  };
  assert.equal(await fetchFrom(`http://127.0.0.1:${port}/`), '200 ok');
  assert.equal(await fetchFrom(`http://localhost:${port}/`), '200 ok');
  assert.equal(await fetchFrom(`http://${name}:${port}/`), 'net::ERR_NAME_NOT_RESOLVED', `${name} resolves to 127.0.0.1 outside the browser`);
  assert.equal(await fetchFrom('http://tile.openstreetmap.org/'), 'net::ERR_NAME_NOT_RESOLVED');
});
