// The tile proxy's cache over real sockets: a size cap that drops the least recently used tile,
// upstream's 404 remembered for a while, redirects followed only on the upstream's own host.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startServer, startTileUpstream } from './harness.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('tile cache', () => {
  let upstream, server;
  before(async () => {
    upstream = await startTileUpstream();
    server = await startServer({
      config: {
        tiles: {
          // Room for three of the upstream's tiles.
          cacheMaxBytes: upstream.png.length * 3,
          upstreams: {
            t: `${upstream.base}/t/{z}/{x}/{y}.png`,
            gone: `${upstream.base}/missing/{z}/{x}/{y}.png`,
            same: `${upstream.base}/to-same/{z}/{x}/{y}.png`,
            other: `${upstream.base}/to-other/{z}/{x}/{y}.png`,
          },
        },
      },
    });
  });
  after(async () => { await server.stop(); await upstream.close(); });

  const tile = async (path) => {
    const r = await fetch(`${server.url}/tiles/${path}`);
    await r.arrayBuffer();
    await sleep(5);  // distinct use times
    return { status: r.status, cache: r.headers.get('x-cache') };
  };
  const hits = (path) => upstream.hits.get(path) ?? 0;

  test('past the cap the least recently used tile goes first', async () => {
    for (const x of [1, 2, 3]) assert.equal((await tile(`t/5/${x}/1`)).cache, 'MISS');
    assert.equal((await tile('t/5/1/1')).cache, 'HIT');  // 1 is now used after 2 and 3
    assert.equal((await tile('t/5/4/1')).cache, 'MISS');  // 2 makes room
    assert.deepEqual(
      [(await tile('t/5/1/1')).cache, (await tile('t/5/3/1')).cache, (await tile('t/5/4/1')).cache],
      ['HIT', 'HIT', 'HIT']);
    assert.equal((await tile('t/5/2/1')).cache, 'MISS');
    assert.equal(hits('/t/5/2/1.png'), 2);
  });

  test('a tile upstream does not have is asked for once, then answered 404 from memory', async () => {
    const first = await tile('gone/6/1/1');
    const again = await tile('gone/6/1/1');
    assert.deepEqual([first.status, again.status, again.cache], [404, 404, 'HIT']);
    assert.equal(hits('/missing/6/1/1.png'), 1);
  });

  test('redirects are followed on the upstream\'s host only', async () => {
    assert.equal((await tile('same/7/1/1')).status, 200);
    assert.equal(hits('/t/7/1/1.png'), 1);
    assert.equal((await tile('other/7/2/1')).status, 502);
    assert.equal(hits('/t/7/2/1.png'), 0);
  });
});
