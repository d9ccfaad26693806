// The tiles the map really asks for: every built-in layer is selected in the layer window,
// the view is put on the table's sample tile, and the exact URL(s) of the address table
// must arrive at the loopback tile server (the same table the address code is tested with).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startLayersProbe, selectLayer, until } from './layers-probe.js';
import { CONFIG, URL_TABLE } from '../../page/tile-url-table.js';

const browser = useBrowser();

test('each built-in layer requests the table\'s URL for its sample tile', async (t) => {
  const app = await startLayersProbe(browser, t, { config: { tileKeys: CONFIG.tileKeys } });
  const { page } = app;
  for (const [name, x, y, z, ...expected] of URL_TABLE) {
    await t.test(name, async () => {
      const from = app.requests.length;
      await selectLayer(page, name);
      // The centre of tile (x, y) at zoom z in the map's projection (EPSG:3395 for Yandex).
      await page.evaluate(([tx, ty, tz]) => {
        const { map } = window.__layers.store;
        map.setView(map.unproject([(tx + 0.5) * 256, (ty + 0.5) * 256], tz), tz, { animate: false });
      }, [x, y, z]);
      const want = expected.map((u) => app.tileServer.urlFor(u));
      await until(() => {
        const asked = app.requests.slice(from);
        return want.every((u) => asked.includes(u));
      }, `${name}: ${want.join(' ')}`).catch((e) => {
        const asked = app.requests.slice(from).filter((u) => u.startsWith(app.tileServer.origin));
        throw new Error(`${e.message}\nasked: ${asked.slice(0, 8).join('\n')}`);
      });
    });
  }
  assert.deepEqual(app.externalRequests, []);
});
