// Every way of ending the real host on request — the window's close button, and the signals
// of a logout, `kill` or Ctrl+C — lets the page finish its saving before the host ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { startHost, hostPid, running, repoRoot } from './host-harness.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function closeButton() {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const id = tree.split('\n').find((l) => l.includes('Kestrune Desktop v0.8.2')).trim().split(/\s+/)[0];
  execFileSync(path.join(repoRoot, 'build', 'tests', 'close_window'), [id]);
}

const ways = [
  ['the window\'s close button', () => closeButton()],
  ...['SIGTERM', 'SIGINT', 'SIGHUP'].map((signal) => [signal, (pid) => process.kill(pid, signal)]),
];

for (const [way, end] of ways) {
  test(`${way} lets the page finish its saving, then the host ends`, async () => {
    const host = await startHost();
    const saved = path.join(host.home, 'saved-on-close.json');
    try {
      await host.exec(`__KESTRUNE__.window.onCloseRequested(async () => {
        await new Promise((r) => setTimeout(r, 400));
        await __KESTRUNE__.fs.writeTextFile(arguments[0], '{"saved":true}');
      });`, saved);
      const pid = hostPid(host.home);
      end(pid);
      for (let i = 0; i < 100 && running(pid); i++) await sleep(100);
      assert.equal(running(pid), false, 'the host ended');
      assert.equal(readFileSync(saved, 'utf8'), '{"saved":true}', 'written before the host ended');
    } finally {
      await host.quit();
    }
  });
}
