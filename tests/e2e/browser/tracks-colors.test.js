// Colour texts from files and stored states never reach a style unchecked: a colour that
// names a resource is drawn in the default colour and fetches nothing, while the record
// keeps its text and a saved file carries it back out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startFilesProbe, downloadOf, runLoader } from './files-probe.js';

const browser = useBrowser();

const HOSTILE = (what) => `url(http://tracker.example/${what}.png)`;
const fetchedFromTracker = (app) => app.requests.filter((u) => u.includes('tracker.example'));

const GPX = '<gpx>'
  + `<trk><name>Утро</name><extensions><color>${HOSTILE('gpx-track')}</color></extensions>`
  + '<trkseg><trkpt lat="55" lon="37"/><trkpt lat="55.1" lon="37.1"/></trkseg></trk></gpx>';

const STATE = {
  version: 1,
  map: { center: { lat: 55.5, lng: 37.5 }, zoom: 9 },
  counters: { wpCounter: 2, trackIdCounter: 2, routeIdCounter: 2, waypointSetIdCounter: 2 },
  waypointSets: [{ id: 1, name: 'Набор 1', visible: true }],
  activeSetId: 1,
  waypoints: [{ name: 'КП', desc: '', icon: '⬤', color: HOSTILE('state-wpt'), radius: 100, lat: 55.5, lng: 37.5, num: 1, setId: 1 }],
  tracks: [{ id: 1, name: 'Старый', color: HOSTILE('state-track'), width: 3, pointSize: 3, visible: true,
    points: [{ lat: 55.4, lng: 37.4 }, { lat: 55.45, lng: 37.6 }], pointsData: [] }],
  routes: [{ id: 1, name: 'Круг', color: HOSTILE('state-route'), points: [{ lat: 55.6, lng: 37.3 }, { lat: 55.65, lng: 37.7 }], labels: [] }],
};

// The colours the lists and the map show for the records.
const shownColours = (page) => page.evaluate(() => {
  const { store } = window.__files;
  const style = (sel) => [...document.querySelectorAll(sel)].map((el) => getComputedStyle(el).backgroundColor);
  return {
    trackLines: store.tracks.map((t) => t.line?.options.color ?? null),
    wptDiscs: style('.wpt-icon-disc'),
    records: [...store.tracks, ...store.routes, ...store.waypoints].map((r) => r.color),
  };
});

test('colours that name a resource fetch nothing, draw in the default colour and still round-trip', async (t) => {
  const app = await startFilesProbe(browser, t, { storage: { 'qvl-state': STATE } });
  const { page } = app;
  await runLoader(page, 'loadGPXFile', GPX, 'утро.gpx');
  for (const [open, close] of [['#lbl-tracks', '#modal-tracks'], ['#lbl-routes', '#modal-routes'], ['#lbl-wpts', '#modal-wpts']]) {
    await page.click(open);
    await page.waitForSelector(close + '.open');
    await page.keyboard.press('Escape');
  }
  // Lists rebuilt again: every rebuild would have asked once more.
  await page.evaluate(() => {
    window.__files.bus.emit('tracks-changed', { reason: 'test' });
    window.__files.bus.emit('routes-changed', { reason: 'test' });
    window.__files.bus.emit('waypoints-changed');
  });
  await page.click('#lbl-tracks');
  await page.waitForSelector('#modal-tracks.open');
  const shown = await shownColours(page);
  assert.deepEqual(shown.records.sort(), [HOSTILE('gpx-track'), HOSTILE('state-route'), HOSTILE('state-track'), HOSTILE('state-wpt')].sort(),
    'the records keep the texts read');
  assert.deepEqual(shown.wptDiscs, ['rgb(223, 122, 74)'], 'the waypoint shows the default colour');
  await page.waitForTimeout(300);
  assert.deepEqual(fetchedFromTracker(app), []);
  assert.deepEqual(app.externalRequests, []);

  await t.test('a saved GPX carries the colour texts back out', async () => {
    await page.keyboard.press('Escape');
    await page.click('#btn-files');
    const tracks = await downloadOf(page, '#files-save-trk-gpx');
    for (const what of ['gpx-track', 'state-track']) assert.ok(tracks.text.includes(HOSTILE(what)), tracks.text);
  });
  assert.deepEqual(app.errors, []);
});
