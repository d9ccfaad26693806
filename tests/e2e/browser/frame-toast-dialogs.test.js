// Toasts (look from the text, timing and replacement under the page clock) and the
// in-page dialog: the three kinds of question, their answers, and one pending answer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from './harness.js';
import { startProbe, toastState } from './frame-probe.js';

const browser = useBrowser();

const show = (page, message, type) => page.evaluate(([m, ty]) => window.__frameProbe.showToast(m, ty), [message, type]);

test('toast look follows the text; the text is never markup', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  const cases = [
    ['Ошибка отправки', undefined, 'error', 'rgb(240, 128, 128)'],
    ['ОШИБКА сети', undefined, 'error', 'rgb(240, 128, 128)'],
    ['❌ Не удалось', undefined, 'error', 'rgb(240, 128, 128)'],
    ['✓ Сессия восстановлена', undefined, 'success', 'rgb(128, 240, 160)'],
    ['⚠ Нужно минимум 2 КП', undefined, 'warning', 'rgb(240, 192, 96)'],
    ['✅ Готово', undefined, 'none', 'rgb(126, 200, 255)'],
    ['Навигация', undefined, 'none', 'rgb(126, 200, 255)'],
    ['Не ошибка', undefined, 'none', 'rgb(126, 200, 255)'],
    ['Просто текст', 'warning', 'warning', 'rgb(240, 192, 96)'],
    ['✓ но тип задан', 'error', 'error', 'rgb(240, 128, 128)'],
    ['<b>жирный</b> & текст', undefined, 'none', 'rgb(126, 200, 255)'],
  ];
  for (const [message, type, look, colour] of cases) {
    await show(page, message, type);
    const s = await toastState(page);
    const css = await page.$eval('#toast', (e) => ({ color: getComputedStyle(e).color, bold: e.querySelectorAll('b').length }));
    assert.deepEqual([s.text, s.type, s.shown, css.color, css.bold], [message, look, true, colour, 0], message);
  }
  const place = await page.$eval('#toast', (e) => {
    for (const a of e.getAnimations()) a.finish(); // the entry slide
    const r = e.getBoundingClientRect();
    const map = document.getElementById('map').getBoundingClientRect();
    return { gapToMapBottom: Math.round(map.bottom - r.bottom), centre: Math.round(r.left + r.width / 2), z: getComputedStyle(e).zIndex };
  });
  assert.deepEqual(place, { gapToMapBottom: 12, centre: 640, z: '5000' });
});

// The toast's rectangle and those of the open windows' title bars it overlaps.
const coveredTitles = (page) => page.evaluate(() => {
  for (const a of document.getAnimations()) a.finish(); // entry slides of the toast and the windows
  const t = document.getElementById('toast');
  const r = t.getBoundingClientRect();
  return [...document.querySelectorAll('.modal-overlay.open .modal-header')]
    .filter((h) => {
      const b = h.getBoundingClientRect();
      return b.left < r.right && b.right > r.left && b.top < r.bottom && b.bottom > r.top;
    })
    .map((h) => h.querySelector('.modal-title').textContent);
});

test('a toast covers no title bar of an open window, also of one dragged under it', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  await page.evaluate(() => {
    for (const id of ['modal-sync', 'modal-download-settings', 'modal-files']) window.__frameProbe.openModal(id);
  });
  await show(page, '⬇ Скачивание: 120 из 480 тайлов');
  assert.deepEqual(await coveredTitles(page), []);
  await app.screenshot('toast-clear-of-windows');

  // The sync window's title bar dragged to where the toast stood.
  const toast = await page.$eval('#toast', (e) => e.getBoundingClientRect().toJSON());
  const header = await page.$eval('#modal-sync .modal-header', (e) => e.getBoundingClientRect().toJSON());
  await page.mouse.move(header.left + 60, header.top + 10);
  await page.mouse.down();
  await page.mouse.move(toast.left + 40, toast.top + 10, { steps: 4 });
  await page.mouse.up();
  await show(page, '✓ Синхронизация завершена');
  assert.deepEqual(await coveredTitles(page), []);
  const above = await page.evaluate(() => document.getElementById('toast').getBoundingClientRect().bottom
    <= document.querySelector('#modal-sync .modal-header').getBoundingClientRect().top);
  assert.equal(above, true, 'moved above the dragged title bar');
  await app.screenshot('toast-above-dragged-window');
  assert.deepEqual(app.errors, []);
});

test('toast timing: 2.5 s, a short fade-out, and a new toast always gets its full time', async (t) => {
  const app = await startProbe(browser, t, { clock: { time: '2024-05-01T10:00:00+03:00' } });
  const { page } = app;
  await page.clock.pauseAt(new Date('2024-05-01T10:01:00+03:00'));

  await show(page, 'Первый');
  await page.clock.runFor(2499);
  assert.deepEqual(await toastState(page), { text: 'Первый', type: 'none', shown: true, hiding: false });
  await page.clock.runFor(1);
  assert.equal((await toastState(page)).hiding, true, 'fade-out starts at 2.5 s');
  await page.clock.runFor(179);
  assert.equal((await toastState(page)).shown, true);
  await page.clock.runFor(1);
  assert.equal((await toastState(page)).shown, false, 'hidden after the fade-out');

  await t.test('shown during the fade-out of the previous one', async () => {
    await show(page, 'Первый');
    await page.clock.runFor(2600); // fading out
    await show(page, '✓ Второй');
    assert.deepEqual(await toastState(page), { text: '✓ Второй', type: 'success', shown: true, hiding: false });
    await page.clock.runFor(2499);
    assert.deepEqual(await toastState(page), { text: '✓ Второй', type: 'success', shown: true, hiding: false });
    await page.clock.runFor(181);
    assert.equal((await toastState(page)).shown, false);
  });

  await t.test('shown while the previous one is on screen', async () => {
    await show(page, 'Первый');
    await page.clock.runFor(2000);
    await show(page, 'Второй');
    await page.clock.runFor(2000); // the first one's time has passed
    assert.deepEqual(await toastState(page), { text: 'Второй', type: 'none', shown: true, hiding: false });
    await page.clock.runFor(500);
    assert.equal((await toastState(page)).hiding, true);
  });

  await t.test('a toast raised by a key uses the same timing', async () => {
    await page.clock.runFor(1000);
    await page.keyboard.press('k');
    await page.clock.runFor(2499);
    assert.deepEqual(await toastState(page), { text: '🔒 Объекты заблокированы', type: 'none', shown: true, hiding: false });
    await page.clock.runFor(181);
    assert.equal((await toastState(page)).shown, false);
  });
});

// Asks a question; the answers land in window.__answers in order.
function ask(page, kind, ...args) {
  return page.evaluate(([k, a]) => {
    window.__answers = window.__answers || [];
    window.__frameProbe[k](...a).then((v) => window.__answers.push(v === undefined ? 'undefined' : v));
  }, [kind, args]);
}

const answers = (page) => page.evaluate(() => (window.__answers || []).splice(0));

function dialogLook(page) {
  return page.evaluate(() => {
    const ok = document.getElementById('modal-dialog-ok');
    return {
      open: document.getElementById('modal-dialog').classList.contains('open'),
      title: document.getElementById('modal-dialog-title').textContent,
      message: document.getElementById('modal-dialog-message').textContent,
      input: !document.getElementById('modal-dialog-input-wrap').hidden,
      ok: ok.textContent,
      okColour: getComputedStyle(ok).backgroundColor,
      header: getComputedStyle(document.getElementById('modal-dialog-header')).backgroundColor,
    };
  });
}

const NORMAL_OK = 'rgb(15, 74, 138)';
const NORMAL_HEADER = 'rgb(15, 52, 96)';

test('dialogs: looks, answers by every way of answering', async (t) => {
  const app = await startProbe(browser, t);
  const { page } = app;
  const blur = () => page.evaluate(() => document.activeElement?.blur());
  const waitFocus = () => page.waitForFunction(() => document.activeElement?.id === 'modal-dialog-input');

  const cases = [
    { name: 'confirm, OK', ask: ['qvlConfirm', 'Продолжить?'], answer: async () => page.click('#modal-dialog-ok'), want: true,
      look: { title: 'Подтверждение', input: false, ok: 'OK' } },
    { name: 'confirm with a title, Отмена', ask: ['qvlConfirm', 'Продолжить?', 'Синхронизация'], answer: async () => page.click('#modal-dialog-cancel'), want: false,
      look: { title: 'Синхронизация', input: false, ok: 'OK' } },
    { name: 'confirm, close mark', ask: ['qvlConfirm', 'Продолжить?'], answer: async () => page.click('#modal-dialog .modal-close'), want: false },
    { name: 'confirm, Escape', ask: ['qvlConfirm', 'Продолжить?'], answer: async () => { await blur(); await page.keyboard.press('Escape'); }, want: false },
    { name: 'prompt, default text, OK', ask: ['qvlPrompt', 'Имя набора:', 'Набор 2'], answer: async () => page.click('#modal-dialog-ok'), want: 'Набор 2',
      look: { title: 'Ввод', input: true, ok: 'OK' } },
    { name: 'prompt, typed text, Enter', ask: ['qvlPrompt', 'Имя набора:'], answer: async () => { await waitFocus(); await page.keyboard.type('Лагерь'); await page.keyboard.press('Enter'); }, want: 'Лагерь' },
    { name: 'prompt, emptied field, OK answers empty text', ask: ['qvlPrompt', 'Имя:', 'x'], answer: async () => { await page.fill('#modal-dialog-input', ''); await page.click('#modal-dialog-ok'); }, want: '' },
    { name: 'prompt, Escape in the field', ask: ['qvlPrompt', 'Имя:', 'x'], answer: async () => { await waitFocus(); await page.keyboard.press('Escape'); }, want: null },
    { name: 'prompt, Escape without focus', ask: ['qvlPrompt', 'Имя:', 'x'], answer: async () => { await waitFocus(); await blur(); await page.keyboard.press('Escape'); }, want: null },
    { name: 'prompt, Отмена', ask: ['qvlPrompt', 'Имя:'], answer: async () => page.click('#modal-dialog-cancel'), want: null },
    { name: 'danger, Удалить', ask: ['qvlConfirmDanger', 'Удалить набор "А" и все его 3 точек?'], answer: async () => page.click('#modal-dialog-ok'), want: true,
      look: { title: 'Удаление', input: false, ok: 'Удалить', okColour: 'rgb(138, 42, 42)', header: 'rgb(106, 42, 42)' } },
    { name: 'danger, Escape', ask: ['qvlConfirmDanger', 'Удалить?'], answer: async () => { await blur(); await page.keyboard.press('Escape'); }, want: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await ask(page, ...c.ask);
      const look = await dialogLook(page);
      assert.equal(look.open, true);
      assert.equal(look.message, c.ask[1]);
      if (c.look) {
        const { okColour = NORMAL_OK, header = NORMAL_HEADER, ...rest } = c.look;
        assert.deepEqual(look, { open: true, message: c.ask[1], okColour, header, ...rest });
      }
      await c.answer();
      assert.deepEqual(await answers(page), [c.want]);
      assert.equal((await dialogLook(page)).open, false);
    });
  }

  await t.test('a danger question followed by a plain one shows the normal look again', async () => {
    await ask(page, 'qvlConfirmDanger', 'Удалить?');
    await page.click('#modal-dialog-ok');
    await ask(page, 'qvlConfirm', 'Продолжить?');
    const look = await dialogLook(page);
    assert.deepEqual([look.ok, look.okColour, look.header], ['OK', NORMAL_OK, NORMAL_HEADER]);
    await page.click('#modal-dialog-cancel');
    await answers(page);
  });

  await t.test('a new question while one is pending: the earlier one is answered as cancelled', async () => {
    await ask(page, 'qvlPrompt', 'Первый?', 'a');
    await ask(page, 'qvlConfirm', 'Второй?');
    assert.deepEqual(await answers(page), [null]);
    const look = await dialogLook(page);
    assert.deepEqual([look.message, look.input], ['Второй?', false]);
    await page.click('#modal-dialog-ok');
    assert.deepEqual(await answers(page), [true]);
  });

  await t.test('a message keeps its line breaks and shows markup as text', async () => {
    await ask(page, 'qvlConfirm', 'Строка 1\n<b>Строка 2</b>');
    const shown = await page.$eval('#modal-dialog-message', (e) => ({ text: e.innerText, bold: e.querySelectorAll('b').length }));
    assert.deepEqual(shown, { text: 'Строка 1\n<b>Строка 2</b>', bold: 0 });
    await page.click('#modal-dialog-ok');
    await answers(page);
  });

  await t.test('answering with nothing pending only closes the dialog', async () => {
    await page.evaluate(() => { window.__frameProbe.openModal('modal-dialog'); window.__frameProbe.dialogOk(); });
    assert.equal((await dialogLook(page)).open, false);
    assert.deepEqual(await answers(page), []);
  });
});
