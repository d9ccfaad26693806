// A kind the page's sync has never heard of, registered by a feature as its stored part with
// a `sync` entry: it gets a tick of its own in the window (also when it registers after the
// window was built), goes to build/kestrune-server with a push, is summed up in the server
// line, and a pull on a second profile merges it; unticked, it stays as it is here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { toastsShown } from './frame-probe.js';
import { jsonRequest } from '../../server/harness.js';
import { startSyncPage, tempDir, bind, settled } from './sync-probe.js';

const browser = useBrowser();
const EMAIL = 'notes@example.org';

// The notes feature: its data in window.__notes, its part registered as a feature does.
const registerNotes = (app, notes) => app.page.evaluate((list) => {
  const s = window.__sync;
  const data = { notes: list, noteIdCounter: list.length + 1 };
  window.__notes = data;
  const rules = {
    key: 'notes',
    write: (d) => d.notes.map((n) => ({ ...n })),
    check: (value, ctx) => ({ list: Array.isArray(value) ? value : [], counter: ctx.doc.counters?.noteIdCounter }),
    counter: { name: 'noteIdCounter', of: (d) => d.noteIdCounter },
    sync: {
      ...s.syncById({ kind: 'notes', id: 'id', tag: 'i', counter: 'noteIdCounter' }),
      tick: { label: '📝 Заметки', countId: 'sync-note-count', of: (d) => d.notes.length },
      words: { nouns: ['заметка', 'заметки', 'заметок'], summary: (n) => `${n} заметок` },
    },
  };
  s.registerStoredPart(s.partOf(rules, data, {
    apply({ list: applied, counter }) {
      data.notes = applied.map((n) => ({ ...n }));
      data.noteIdCounter = Number.isInteger(counter) ? counter : applied.length + 1;
    },
    clear() { data.notes = []; },
  }));
}, notes);

const ticks = (app) => app.page.$$eval('#sync-checks .sync-check', (rows) => rows.map((r) => [r.querySelector('input').id, r.textContent]));
const notesHere = (app) => app.page.evaluate(() => window.__notes.notes.map((n) => [n.id, n.name]));
const pull = async (app) => {
  await app.page.click('#sync-pull');
  await app.page.click('#modal-dialog-ok');
  await settled(app);
};

test('a registered kind has its tick, is pushed, summed up, and merged by a pull on another profile', async (t) => {
  const data = tempDir('kestrune-sync-kinds-');
  const a = await startSyncPage(browser, t, data, { serverArgs: ['--open-binding'] });
  // Registered after start-up, so after the window was built.
  await registerNotes(a, [{ id: 1, name: 'План', text: 'сбор в 9' }, { id: 2, name: 'Связь', text: 'канал 3' }]);
  await bind(a, EMAIL);
  assert.deepEqual(await ticks(a), [
    ['sync-cb-waypoints', ' 📍 Точки (0)'], ['sync-cb-tracks', ' 〜 Треки (0)'], ['sync-cb-routes', ' ⚑ Маршруты (0)'],
    ['sync-cb-gpx', ' 📄 GPX файлы (0)'], ['sync-cb-notes', ' 📝 Заметки (2)'],
  ]);
  await a.page.click('#sync-push');
  await settled(a);
  await a.page.click('#sync-test');
  await settled(a);
  assert.equal(await a.page.textContent('#sync-server-info'), 'На сервере: 0 точек, 0 треков, 0 маршрутов, 2 заметок');
  const { key } = await a.page.evaluate(() => window.__sync.sync.getSyncConfig());
  const stored = (await jsonRequest(`${a.server.url}/api/sync/pull`, { headers: { 'X-Sync-Email': EMAIL, 'X-Sync-Key': key } })).json;
  assert.deepEqual(stored.notes.map((n) => n.name), ['План', 'Связь']);
  assert.equal(stored.counters.noteIdCounter, 3);

  // The second profile has a note of its own under id 1: both stay, its own under a new id.
  const b = await startSyncPage(browser, t, data, { serverArgs: ['--open-binding'] });
  await registerNotes(b, [{ id: 1, name: 'Моя', text: 'b' }]);
  await bind(b, EMAIL);
  await toastsShown(b.page);
  await pull(b);
  assert.deepEqual(await notesHere(b), [[1, 'План'], [3, 'Моя'], [2, 'Связь']]);
  const pulled = await b.page.evaluate(() => window.__sync.collectState().notes);
  assert.match(pulled[0].syncedAt, /^\d{4}-\d\d-\d\dT/);
  assert.equal(typeof pulled[0].source, 'string');
  assert.match((await toastsShown(b.page)).join('\n'), /Объединено: \+2 заметки с сервера/);
  assert.equal(await b.page.textContent('#sync-note-count'), '3');

  // A renames a note and pushes; B pulls with notes unticked and keeps its own.
  await a.page.evaluate(() => { window.__notes.notes[1].name = 'Связь (новая)'; });
  await a.page.click('#sync-push');
  await settled(a);
  await b.page.uncheck('#sync-cb-notes');
  await pull(b);
  assert.deepEqual(await notesHere(b), [[1, 'План'], [3, 'Моя'], [2, 'Связь']]);
  await b.page.check('#sync-cb-notes');
  await pull(b);
  assert.deepEqual(await notesHere(b), [[1, 'План'], [3, 'Моя'], [2, 'Связь (новая)']]);
});
