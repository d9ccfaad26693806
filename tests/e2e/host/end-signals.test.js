// Ending the real host with a signal (logout, `kill`, Ctrl+C) goes the way of the window's
// close: the page finishes its saving first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { startHost, hostPid, running } from './host-harness.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  test(`${signal} lets the page finish its saving, then the host ends`, async () => {
    const host = await startHost();
    const saved = path.join(host.home, 'saved-on-close.json');
    try {
      await host.exec(`__KESTRUNE__.window.onCloseRequested(async () => {
        await new Promise((r) => setTimeout(r, 400));
        await __KESTRUNE__.fs.writeTextFile(arguments[0], '{"saved":true}');
      });`, saved);
      const pid = hostPid(host.home);
      process.kill(pid, signal);
      for (let i = 0; i < 100 && running(pid); i++) await sleep(100);
      assert.equal(running(pid), false, 'the host ended');
      assert.equal(readFileSync(saved, 'utf8'), '{"saved":true}', 'written before the host ended');
    } finally {
      await host.quit();
    }
  });
}
