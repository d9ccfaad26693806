// The configuration the browser tests give the page must not name one outside host,
// whatever another developer adds to config/kestrune.json.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { mergeConfig, pointConfigAtLoopback, tileAddress, toLoopbackUrl } from './loopback-servers.js';

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const ORIGIN = 'http://127.0.0.1:4567';

test('outside endpoints map to the service server, keeping host, subdomain, port and path', () => {
  const cases = [
    ['https://{s}.tile.openstreetmap.org', `${ORIGIN}/{s}.tile.openstreetmap.org`],
    ['https://mt{s}.google.com/vt?lyrs=m&x={x}&y={y}&z={z}', `${ORIGIN}/mt{s}.google.com/vt?lyrs=m&x={x}&y={y}&z={z}`],
    ['http://live.example.org:9222', `${ORIGIN}/live.example.org:9222`],
    ['HTTPS://Sync.Example.org/api/', `${ORIGIN}/Sync.Example.org/api/`],
    ['//cdn.example.net/lib.js', `${ORIGIN}/cdn.example.net/lib.js`],
    ['wss://push.example.org/ws', 'ws://127.0.0.1:4567/push.example.org/ws'],
    // left alone: loopback, empty, not an endpoint
    ['http://127.0.0.1:9000/x', 'http://127.0.0.1:9000/x'],
    ['http://localhost:9000', 'http://localhost:9000'],
    ['http://[::1]:9000', 'http://[::1]:9000'],
    ['', ''],
    ['0123456789abcdef', '0123456789abcdef'],
    ['mailto:info@example.org', 'mailto:info@example.org'],
  ];
  for (const [input, want] of cases) assert.equal(toLoopbackUrl(input, ORIGIN), want, input);
});

test('config/kestrune.json with overrides keeps no outside host at any depth', async () => {
  const defaults = JSON.parse(await readFile(path.join(REPO_ROOT, 'config', 'kestrune.json'), 'utf8'));
  const overrides = {
    syncServer: 'https://sync.example.org',
    tileHosts: { extra: 'https://{s}.tiles.example.net' },
    nested: { list: ['https://a.example.org', { deep: 'http://b.example.org:8080/p' }] },
  };
  const result = pointConfigAtLoopback(mergeConfig(defaults, overrides), ORIGIN);

  const outside = [];
  (function walk(v, at) {
    if (typeof v === 'string') {
      if (/^([a-z][a-z0-9+.-]*:)?\/\//i.test(v) && !v.startsWith(`${ORIGIN}/`) && !v.startsWith('ws://127.0.0.1:')) outside.push(`${at}=${v}`);
    } else if (v && typeof v === 'object') {
      for (const [k, x] of Object.entries(v)) walk(x, `${at}.${k}`);
    }
  })(result, 'config');
  assert.deepEqual(outside, []);

  // the defaults survive the merge, empty endpoints stay off, keys are untouched
  assert.deepEqual(Object.keys(result.tileHosts).sort(), [...Object.keys(defaults.tileHosts), 'extra'].sort());
  for (const [k, v] of Object.entries(defaults)) if (v === '' && !(k in overrides)) assert.equal(result[k], '', k);
  assert.deepEqual(result.tileKeys, defaults.tileKeys);
});

test('tile addresses are read from z/x/y paths and x/y/z queries', () => {
  const cases = [
    ['/10/619/320.png', '', { z: 10, x: 619, y: 320 }],
    ['/tiles/3/4/5@2x.png', '', { z: 3, x: 4, y: 5 }],
    ['/vt', 'lyrs=m&x=619&y=320&z=10', { z: 10, x: 619, y: 320 }],
    ['/api/sync/pull', '', null],
    ['/vt', 'x=1&y=2', null],
  ];
  for (const [pathname, query, want] of cases) {
    assert.deepEqual(tileAddress(pathname, new URLSearchParams(query)), want, `${pathname}?${query}`);
  }
});
