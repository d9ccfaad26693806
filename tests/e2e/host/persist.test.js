// State persistence in the real host under Xvfb, with a temporary HOME and documents
// folder: the working folder, "session.json" written by the timer and preferred at the
// next start, closing the window right after an edit, the folder opened on request.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startHost, tempHome, repoRoot, addWaypointByClick, until } from './host-harness.js';

const SUBFOLDERS = ['waypoints', 'tracks', 'routes', 'maps', 'gpx', 'backup'];
const TITLE = 'Kestrune Desktop v0.8.2';

const workDir = (home) => path.join(home, 'Documents', 'Kestrune');
const stateFile = (home) => path.join(workDir(home), 'session.json');

// Waits for the end of the asynchronous start-up, noting every toast text shown meanwhile.
async function startupToasts(host) {
  const seen = new Set();
  await until('start-up', async () => {
    const [text, done] = await host.exec('return [document.getElementById("toast").textContent, document.documentElement.dataset.startup || ""]');
    if (text) seen.add(text);
    return done === 'done';
  }, 20000);
  // The introduction comes a moment later until its button has once been pressed, and
  // covers the map: dismiss it.
  if (await host.exec('return localStorage.getItem("qvl-onboarding-done") === null')) {
    await until('the introduction', () => host.exec('return !!document.getElementById("onboarding-start")'), 10000);
    await host.exec('document.getElementById("onboarding-start").click()');
  }
  return [...seen].filter(Boolean);
}

const labels = (host) => host.exec('return [...document.querySelectorAll(".wpt-icon-label")].map((e) => e.textContent)');
const fileWaypoints = (home) => JSON.parse(readFileSync(stateFile(home), 'utf8')).waypoints.map((w) => w.name);

test('the working folder, "session.json" within 60 s, and the file preferred at the next start', async () => {
  const home = tempHome();
  const first = await startHost({ home });
  try {
    await startupToasts(first);
    for (const name of SUBFOLDERS) assert.ok(existsSync(path.join(workDir(home), name)), name);

    await first.driver.findElement({ id: 'btn-settings' }).click();
    assert.equal(await first.exec('return document.getElementById("setting-workdir-path").textContent'), workDir(home));
    await first.driver.findElement({ id: 'settings-open-workdir' }).click();
    await until('opener asked', () => existsSync(first.openerLog) && readFileSync(first.openerLog, 'utf8').includes(`file://${workDir(home)}`), 5000);
    await first.driver.findElement({ id: 'settings-close' }).click();

    await addWaypointByClick(first);
    assert.deepEqual(await labels(first), ['wp1']);
    await until('session.json with the edit', () => existsSync(stateFile(home)) && fileWaypoints(home).includes('wp1'), 65000);
    const text = readFileSync(stateFile(home), 'utf8');
    assert.match(text, /^\{\n {2}"version": 1,/, 'indented by two spaces');
  } finally {
    await first.quit();
  }

  // The file now says something that local storage does not: the file wins.
  const doc = JSON.parse(readFileSync(stateFile(home), 'utf8'));
  doc.waypoints[0].name = 'из файла';
  writeFileSync(stateFile(home), JSON.stringify(doc, null, 2));
  const second = await startHost({ home });
  try {
    const toasts = await startupToasts(second);
    assert.ok(toasts.includes('✓ Сессия восстановлена'), toasts.join(' | '));
    assert.deepEqual(await labels(second), ['из файла']);
  } finally {
    await second.quit();
  }
});

test('closing the window right after an edit keeps that edit', async () => {
  const home = tempHome();
  const host = await startHost({ home });
  try {
    await startupToasts(host);
    await addWaypointByClick(host);
    await addWaypointByClick(host, 60);
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    const id = tree.split('\n').find((l) => l.includes(TITLE)).trim().split(/\s+/)[0];
    execFileSync(path.join(repoRoot, 'build', 'tests', 'close_window'), [id]);
    const open = () => execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).includes(`${id} "`);
    await until('the window closed', () => !open(), 8000);
    assert.deepEqual(fileWaypoints(home), ['wp1', 'wp2']);
    assert.equal(JSON.parse(readFileSync(stateFile(home), 'utf8')).waypointSets[0].name, 'Набор 1', 'written as UTF-8');
  } finally {
    await host.quit();
  }
  const again = await startHost({ home });
  try {
    const toasts = await startupToasts(again);
    assert.ok(toasts.includes('✓ Сессия восстановлена'), toasts.join(' | '));
    assert.deepEqual(await labels(again), ['wp1', 'wp2']);
  } finally {
    await again.quit();
  }
});
