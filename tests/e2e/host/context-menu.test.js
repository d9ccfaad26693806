// The engine's own right-click menu in the real host under Xvfb: real X pointer and key
// events (xdotool) on the window. Its Reload would throw away what the page has not saved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startHost } from './host-harness.js';
import { requirePrograms } from '../../setup-check.js';

const TITLE = 'Kestrune Desktop v0.8.2';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdo = (...a) => execFileSync('xdotool', a.map(String));
requirePrograms('xdotool', 'xwininfo');

function windowId() {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  return tree.split('\n').find((l) => l.includes(TITLE)).trim().split(/\s+/)[0];
}

// Right-clicks the window at (x, y), then picks the menu's last entry with the keyboard
// (Up from no selection goes to the last entry), as a user would.
async function rightClickAndPickLast(x, y) {
  xdo('mousemove', '--window', windowId(), x, y);
  await sleep(200);
  xdo('click', 3);
  await sleep(800);
  xdo('key', 'Up');
  await sleep(200);
  xdo('key', 'Return');
  await sleep(1500);
  xdo('key', 'Escape');
}

// A plain box and a text field over the map, and a mark that a reload would clear.
const addProbes = (host) => host.exec(`
  for (const id of ['menu-probe', 'menu-field']) document.getElementById(id)?.remove();
  const box = document.createElement('div');
  box.id = 'menu-probe'; box.textContent = 'пустое место';
  box.style.cssText = 'position:fixed;left:200px;top:200px;width:200px;height:80px;z-index:99999;background:#fff';
  const field = document.createElement('input');
  field.id = 'menu-field'; field.value = 'КП1 старт';
  field.style.cssText = 'position:fixed;left:200px;top:400px;width:200px;height:30px;z-index:99999';
  document.body.append(box, field);
  window.__notReloaded = true;`);

test('right-click menu: none on the page, editing entries in a text field', async (t) => {
  const host = await startHost();
  t.after(() => host.quit());

  await t.test('the page area shows no engine menu, so nothing reloads the page', async () => {
    await addProbes(host);
    await rightClickAndPickLast(300, 240);
    assert.equal(await host.exec('return window.__notReloaded === true'), true, 'the page was not reloaded');
    assert.equal(await host.exec('return location.href'), 'kestrune://app/index.html');
  });

  await t.test('a text field keeps its menu, ending with "select all"', async () => {
    await addProbes(host);
    await host.exec('const f = document.getElementById("menu-field"); f.focus(); f.setSelectionRange(0, 0);');
    await rightClickAndPickLast(300, 415);
    const [start, end, value, alive] = await host.exec(
      'const f = document.getElementById("menu-field"); return [f.selectionStart, f.selectionEnd, f.value, window.__notReloaded === true]');
    assert.equal(alive, true, 'the page was not reloaded');
    assert.deepEqual([start, end], [0, value.length], 'the whole text is selected');
  });
});
