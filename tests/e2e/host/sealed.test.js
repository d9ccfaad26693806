// Every real host of the tests runs sealed: the harness always hands it a configuration
// whose outside endpoints point at a closed loopback port, with or without a test's own
// overrides, and that is the configuration the page inside the host gets.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, sealedConfig, LOOPBACK_SINK } from './host-harness.js';

// Every text at any depth that addresses a host other than loopback: "path=url".
function outsideHosts(value, at = 'config') {
  if (typeof value === 'string') {
    const m = /^(?:[a-z][a-z0-9+.-]*:)?\/\/([^/?#]+)/i.exec(value);
    const host = m ? m[1].replace(/^[^@]*@/, '').replace(/:\d+$/, '').toLowerCase() : null;
    return host && !['127.0.0.1', 'localhost', '[::1]'].includes(host) ? [`${at}=${value}`] : [];
  }
  if (value && typeof value === 'object') return Object.entries(value).flatMap(([k, v]) => outsideHosts(v, `${at}.${k}`));
  return [];
}

const OVERRIDES = {
  syncServer: 'https://sync.example.org',
  tileHosts: { osm: 'https://{s}.tile.example.net', mine: 'http://127.0.0.1:8123/t' },
};

test('the sealed configuration keeps no outside host, keeps loopback and empty endpoints', () => {
  const sealed = sealedConfig(OVERRIDES);
  assert.deepEqual(outsideHosts(sealed), []);
  assert.equal(sealed.syncServer, `${LOOPBACK_SINK}/sync.example.org`);
  assert.equal(sealed.tileHosts.osm, `${LOOPBACK_SINK}/{s}.tile.example.net`);
  assert.equal(sealed.tileHosts.mine, 'http://127.0.0.1:8123/t');
  assert.equal(sealedConfig().tileHosts.osm, `${LOOPBACK_SINK}/{s}.tile.openstreetmap.org`);
  assert.equal(sealedConfig({ nominatim: '' }).nominatim, '');
});

test('a real host started with or without a configuration gets only loopback endpoints', async (t) => {
  for (const [name, config] of [['no configuration', undefined], ['outside overrides', OVERRIDES]]) {
    await t.test(name, async () => {
      const host = await startHost({ config });
      try {
        const seen = await host.exec('return window.__KESTRUNE_CONFIG__');
        assert.ok(seen && seen.tileHosts, 'the page has a configuration');
        assert.deepEqual(outsideHosts(seen), []);
        assert.equal(seen.tileHosts.osm, config ? `${LOOPBACK_SINK}/{s}.tile.example.net` : `${LOOPBACK_SINK}/{s}.tile.openstreetmap.org`);
      } finally {
        await host.quit();
      }
    });
  }
});
