// One version everywhere, the build's own: the automation info the engine reports, the
// window title, and the page's title, status bar and about window all show the project
// version of CMakeLists.txt, and package.json carries the same one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { startHost, repoRoot } from './host-harness.js';
import { projectVersion } from '../../../scripts/project-version.mjs';

test('the host and its page show the build version', async (t) => {
  const version = await projectVersion();
  const host = await startHost();
  t.after(() => host.quit());
  const caps = await host.driver.getCapabilities();
  const shown = await host.exec(`return {
    title: document.title,
    bar: document.querySelector('#statusbar .sb-version').textContent,
    about: document.getElementById('about-version').textContent,
  }`);
  assert.deepEqual({ automation: caps.get('browserVersion'), ...shown }, {
    automation: version,
    title: `🧭 Kestrune Desktop v${version}`,
    bar: `Kestrune · v${version}`,
    about: version,
  });
  assert.equal(JSON.parse(readFileSync(path.join(repoRoot, 'package.json'), 'utf8')).version, version, 'package.json');
});
