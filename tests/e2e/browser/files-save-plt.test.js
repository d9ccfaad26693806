// Several tracks saved as OziExplorer track files, one file a track: in the browser one
// download each; with the host one save dialog, the other files written beside the chosen
// one and never over a file that is there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { recordToasts, toastsShown } from './frame-probe.js';
import { startFilesProbe, runLoader } from './files-probe.js';
import { writePlt } from '../../../page/formats/ozi.js';

const browser = useBrowser();

const trk = (name, lat) => `<trk><name>${name}</name><trkseg><trkpt lat="${lat}" lon="37"><ele>120</ele><time>2024-05-01T10:00:00Z</time></trkpt>`
  + `<trkpt lat="${lat + 0.1}" lon="37.1"/></trkseg></trk>`;
const TRACKS_GPX = `<gpx>${trk('Утро, 1', 55)}${trk('Вечер', 54)}${trk('Утро, 1', 53)}</gpx>`;
const NAMES = ['Утро__1.plt', 'Вечер.plt', 'Утро__1 (2).plt'];

const storedTracks = (page) => page.evaluate(() => window.__files.store.tracks.map((t) => ({ name: t.name, color: t.color, points: t.points, pointsData: t.pointsData })));

/** Clicks `selector` and collects the browser downloads that follow, until there are `count`. */
async function downloadsOf(page, selector, count) {
  const got = [];
  const all = new Promise((resolve) => {
    const take = async (download) => {
      const chunks = [];
      for await (const c of await download.createReadStream()) chunks.push(c);
      got.push({ name: download.suggestedFilename(), text: Buffer.concat(chunks).toString('utf8') });
      if (got.length === count) {
        page.off('download', take);
        resolve(got);
      }
    };
    page.on('download', take);
  });
  await page.click(selector);
  return all;
}

test('in the browser: one download a track, each named after its track', async (t) => {
  const app = await startFilesProbe(browser, t);
  const { page } = app;
  await runLoader(page, 'loadGPXTracks', TRACKS_GPX, 't.gpx');
  const tracks = await storedTracks(page);
  await recordToasts(page);
  // The file window's button and the track window's.
  for (const [opener, button] of [['#btn-files', '#files-save-plt'], ['#lbl-tracks', '#track-save-plt']]) {
    for (const close of await page.$$('.modal-overlay.open .modal-close')) await close.click();
    await page.click(opener);
    const got = await downloadsOf(page, button, 3);
    assert.deepEqual(got.map((d) => d.name).sort(), [...NAMES].sort(), button);
    for (const [i, name] of NAMES.entries()) assert.equal(got.find((d) => d.name === name).text, writePlt(tracks[i]), name);
    assert.equal((await toastsShown(page)).at(-1), `✓ Сохранено файлов: 3 (${NAMES.join(', ')})`, button);
  }
  assert.deepEqual(app.errors, []);
});

test('with the host: one dialog; the others beside the chosen file, no file replaced', async (t) => {
  const existing = '/media/usb/out/Вечер.plt';
  const app = await startFilesProbe(browser, t, { host: { files: { [existing]: 'not ours' } } });
  const { page } = app;
  await runLoader(page, 'loadGPXTracks', TRACKS_GPX, 't.gpx');
  const tracks = await storedTracks(page);
  await recordToasts(page);
  await page.evaluate(() => { window.__hostLog.length = 0; });
  for (const close of await page.$$('.modal-overlay.open .modal-close')) await close.click();
  await page.click('#btn-files');

  await page.evaluate(() => window.__hostAnswers.push('/media/usb/out/мои треки.plt'));
  await page.click('#files-save-plt');
  await page.waitForFunction(() => window.__hostLog.filter((e) => e.kind === 'write').length === 3);
  const log = await page.evaluate(() => window.__hostLog.map((e) => (e.kind === 'write' ? e.path : [e.kind, e.request.defaultPath])));
  const written = ['/media/usb/out/мои треки.plt', '/media/usb/out/Вечер (2).plt', '/media/usb/out/Утро__1 (2).plt'];
  assert.deepEqual(log, [['save', 'Утро__1.plt'], ...written]);
  const files = await page.evaluate(() => window.__hostFiles);
  written.forEach((path, i) => assert.equal(files[path], writePlt(tracks[i]), path));
  assert.equal(files[existing], 'not ours');
  assert.deepEqual(await toastsShown(page), ['✓ Сохранено файлов: 3 (мои треки.plt, Вечер (2).plt, Утро__1 (2).plt)']);

  await t.test('a failed write says so, with what was written', async () => {
    await page.evaluate(() => { window.__hostFail.write = true; window.__hostAnswers.push('/media/usb/b.plt'); });
    await page.click('#files-save-plt');
    await page.waitForFunction(() => document.querySelector('#toast').dataset.type === 'error');
    assert.deepEqual((await toastsShown(page)).at(-1),
      '❌ Не удалось сохранить файл: b.plt; сохранено файлов: 0 из 3 (cannot write /media/usb/b.plt)');
  });
  assert.deepEqual(app.errors, []);
});
