// The probe page for the waypoint tests: the page's own template and style with a bundle
// whose entry is waypoints-probe-entry.js (window.__wpt holds the waypoint functions, the
// store and the frame). Served beside the built page as /waypoints-probe.html. Also the
// helpers the waypoint tests share: clicks at geographic points, toasts, dialog answers,
// and the table and markers as the user sees them.
import { NO_TILES, mapPointer, startProbePage } from './probe-page.js';

export { recordToasts, toastsShown } from './frame-probe.js';

// The probe page with the introduction marked done. Without tile hosts unless the test
// gives its own configuration (nothing to fetch, plain background on screenshots).
export function startWptProbe(browser, t, options = {}) {
  return startProbePage(browser, t, 'waypoints', options, { defaults: NO_TILES });
}

// Page coordinates of a geographic point on the map, and a click there.
export const { pagePoint, clickMapAt } = mapPointer('__wpt');

// A click on the map at a page pixel (x, y), as the user makes it.
export async function clickAt(page, x, y, options = {}) {
  await page.mouse.click(x, y, options);
}

// Adds waypoints as a file loader would (silent, named or not); returns their numbers.
export function addWaypoints(page, list) {
  return page.evaluate((items) => items.map(({ lat, lng, name, extra }) =>
    window.__wpt.addWaypoint({ lat, lng }, name, { silent: true, ...(extra || {}) }).num), list);
}

// The waypoint table as shown: one record per row (the rows made, see wpt-table.js).
export function tableRows(page) {
  return page.$$eval('#wpt-tbody tr[data-idx]', (rows) => rows.map((tr) => ({
    idx: Number(tr.querySelector('.wpt-cb').dataset.idx),
    num: tr.querySelector('.wpt-num').textContent,
    name: tr.querySelector('.wpt-name').textContent,
    coords: tr.querySelector('.wpt-coords').textContent,
    radius: tr.querySelector('.wpt-radius').textContent,
  })));
}

// The set selector as shown: option texts and the selected one.
export function selectorState(page) {
  return page.$eval('#wpt-set-select', (s) => ({
    options: [...s.options].map((o) => o.textContent),
    selected: s.selectedIndex >= 0 ? s.options[s.selectedIndex].textContent : null,
  }));
}

// Store facts of every waypoint: name, num, set, map state of marker and circle.
export function waypointFacts(page) {
  return page.evaluate(() => {
    const { store } = window.__wpt;
    return store.waypoints.map((w) => ({
      name: w.name, num: w.num, setId: w.setId, radius: w.radius,
      onMap: store.map.hasLayer(w.marker),
      circle: w.circle ? { onMap: store.map.hasLayer(w.circle), radius: w.circle.getRadius() } : null,
    }));
  });
}

// Answers the open in-page dialog: OK (with a text typed into a prompt) or cancel.
export async function answerDialog(page, { ok = true, text } = {}) {
  await page.waitForSelector('#modal-dialog.open');
  const message = await page.textContent('#modal-dialog-message');
  if (text !== undefined) await page.fill('#modal-dialog-input', text);
  await page.click(ok ? '#modal-dialog-ok' : '#modal-dialog-cancel');
  return message;
}

export async function openWaypointWindow(page) {
  await page.click('#lbl-wpts');
  await page.waitForSelector('#modal-wpts.open');
}
