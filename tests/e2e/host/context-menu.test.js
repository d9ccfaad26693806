// The engine's own right-click menu in the real host under Xvfb: real X pointer and key
// events (xdotool) on the window. Its Reload would throw away what the page has not saved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startHost, until } from './host-harness.js';
import { requirePrograms } from '../../setup-check.js';

const TITLE = 'Kestrune Desktop v0.8.2';
const xdo = (...a) => execFileSync('xdotool', a.map(String));
requirePrograms('xdotool', 'xwininfo');

function windowId() {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  return tree.split('\n').find((l) => l.includes(TITLE)).trim().split(/\s+/)[0];
}

// The windows on screen: the main one, and an engine menu while one is open.
function shownWindows() {
  const ids = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' }).split('\n')
    .filter((l) => /^\s+0x/.test(l)).map((l) => l.trim().split(/\s+/)[0]);
  return ids.filter((id) => /IsViewable/.test(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' })));
}

// Right-clicks the window at (x, y) as a user would, once the page has seen the pointer come.
async function rightClick(host, x, y) {
  await host.exec('window.__seen.moves = 0; window.__seen.menus = 0; window.__seen.keys = [];');
  xdo('mousemove', '--window', windowId(), x, y);
  await until('the pointer over the page', () => host.exec('return window.__seen.moves > 0'));
  xdo('click', 3);
  await until('the right click in the page', () => host.exec('return window.__seen.menus > 0'));
}

// Picks a menu's last entry with the keyboard (Up from no selection goes to the last entry).
const pickLast = () => { xdo('key', 'Up'); xdo('key', 'Return'); };

// A plain box and a text field over the map, a mark that a reload would clear, and what
// the page has seen of the pointer and the keys.
const addProbes = (host) => host.exec(`
  for (const id of ['menu-probe', 'menu-field']) document.getElementById(id)?.remove();
  const box = document.createElement('div');
  box.id = 'menu-probe'; box.textContent = 'пустое место';
  box.style.cssText = 'position:fixed;left:200px;top:200px;width:200px;height:80px;z-index:99999;background:#fff';
  const field = document.createElement('input');
  field.id = 'menu-field'; field.value = 'КП1 старт';
  field.style.cssText = 'position:fixed;left:200px;top:400px;width:200px;height:30px;z-index:99999';
  document.body.append(box, field);
  window.__notReloaded = true;
  if (!window.__seen) {
    window.__seen = { moves: 0, menus: 0, keys: [] };
    document.addEventListener('mousemove', () => { window.__seen.moves++; }, true);
    document.addEventListener('contextmenu', () => { window.__seen.menus++; }, true);
    document.addEventListener('keydown', (e) => { window.__seen.keys.push(e.key); }, true);
  }`);

test('right-click menu: none on the page, editing entries in a text field', async (t) => {
  const host = await startHost();
  t.after(() => host.quit());

  await t.test('the page area shows no engine menu, so nothing reloads the page', async () => {
    await addProbes(host);
    await rightClick(host, 300, 240);
    pickLast();
    // A menu would take the keys (and its last entry reload the page): the page has them.
    await until('the keys in the page', () => host.exec('return !!window.__seen && window.__seen.keys.includes("Enter")'));
    assert.deepEqual(shownWindows(), [windowId()], 'no menu on screen');
    assert.equal(await host.exec('return window.__notReloaded === true'), true, 'the page was not reloaded');
    assert.equal(await host.exec('return location.href'), 'kestrune://app/index.html');
  });

  await t.test('a text field keeps its menu, ending with "select all"', async () => {
    await addProbes(host);
    await host.exec('const f = document.getElementById("menu-field"); f.focus(); f.setSelectionRange(0, 0);');
    await rightClick(host, 300, 415);
    await until('the engine menu on screen', () => shownWindows().length > 1);
    pickLast();
    await until('the whole text selected', () => host.exec(
      'const f = document.getElementById("menu-field"); return !!f && f.selectionStart === 0 && f.selectionEnd === f.value.length'));
    assert.equal(await host.exec('return window.__notReloaded === true'), true, 'the page was not reloaded');
    await until('the menu closed', () => shownWindows().length === 1);
  });
});
