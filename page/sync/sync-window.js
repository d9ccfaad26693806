// The sync window's body (modal-sync), its status row, the counts and the lines the
// operations write. Every text from the user or the server goes in as text.
import { byId, h } from '../frame/dom.js';
import { closeModal } from '../frame/modals.js';
import { syncedParts } from '../frame/state/stored-parts.js';

const ERROR_COLOR = '#e07070';

const KEY_PLACE_TEXT = {
  protected: '🔒 Ключ синхронизации хранится в защищённом хранилище системы',
  session: '⚠ Защищённое хранилище системы недоступно: ключ хранится только до закрытия программы',
  browser: '⚠ В браузере нет защищённого хранилища: ключ хранится в хранилище браузера',
};

// One tick per kind that sync carries (the stored parts with a `sync` entry), in their order;
// a kind without a tick of its own is shown by its name.
const tickId = (kind) => `sync-cb-${kind}`;
const countIdOf = ({ kind, tick }) => tick?.countId || `sync-${kind}-count`;

function tickRow({ sync }) {
  return h('label', { className: 'sync-check' },
    h('input', { id: tickId(sync.kind), type: 'checkbox', checked: true }), ` ${sync.tick?.label || sync.kind} (`,
    h('span', { id: countIdOf(sync) }, '0'), ')');
}

/**
 * The ticks of the kinds registered by now, in their order; a tick already shown keeps its
 * state (a feature that registers after the window was built gets its tick here).
 */
function showTicks(parts) {
  const box = byId('sync-checks');
  if (!box) return;
  const rows = parts.map((p) => byId(tickId(p.sync.kind))?.closest('.sync-check') || tickRow(p));
  if (rows.some((row, i) => box.children[i] !== row) || box.children.length !== rows.length) box.replaceChildren(...rows);
}

function button(text, props, fn) {
  const b = h('button', { type: 'button', ...props }, text);
  b.addEventListener('click', fn);
  return b;
}

const footerLink = (href, text) => h('a', { href, target: '_blank', rel: 'noopener noreferrer' }, text);

/**
 * Fills modal-sync-body. on: { test, register, push, pull }; footer: { host, mail, site }
 * (texts, empty when unknown; mail and site already checked as links).
 */
export function buildSyncWindow(on, footer) {
  const body = byId('modal-sync-body');
  const section = (title, ...children) => h('div', { className: 'sync-section' },
    h('div', { className: 'sync-section-title' }, title), ...children);
  const footerParts = [footer.host, footer.mailHref && footerLink(footer.mailHref, footer.mail),
    footer.siteHref && footerLink(footer.siteHref, footer.site)].filter(Boolean);
  body.replaceChildren(
    h('div', { className: 'sync-status-row' },
      h('span', { id: 'sync-dot', className: 'sync-dot' }),
      h('span', null, 'Статус: ', h('span', { id: 'sync-status-text' }, 'Не подключено')),
      h('span', { className: 'sync-last' }, 'Последняя: ', h('span', { id: 'sync-last-time' }, 'никогда')),
      button('Проверить', { id: 'sync-test', className: 'btn-secondary' }, on.test)),
    h('div', { className: 'sync-server-row' }, 'Сервер: ', h('span', { id: 'sync-server-host' }, footer.host || '—')),
    section('Аккаунт',
      h('div', { className: 'sync-email-row' },
        h('label', { htmlFor: 'sync-email', className: 'sync-email-label' }, 'Email:'),
        h('input', { id: 'sync-email', type: 'text', inputmode: 'email', placeholder: 'name@example.com', autocomplete: 'email', spellcheck: 'false' }),
        button('Привязать', { id: 'sync-register', className: 'btn-primary' }, on.register)),
      h('div', { id: 'sync-email-status', className: 'sync-line' }),
      h('div', { id: 'sync-key-place', className: 'sync-line sync-note' })),
    section('⬆ Отправить в облако',
      h('div', { id: 'sync-checks', className: 'sync-checks' }),
      button('⬆ Отправить в облако', { id: 'sync-push', className: 'btn-primary sync-wide' }, on.push)),
    section('⬇ Загрузить из облака',
      h('div', { id: 'sync-server-info', className: 'sync-line' }, 'Нажмите «Проверить» для просмотра данных'),
      button('⬇ Загрузить из облака', { id: 'sync-pull', className: 'btn-primary sync-wide' }, on.pull)),
    section('Восстановить копию',
      h('div', { className: 'sync-note' }, 'Копии данных, сделанные перед загрузкой из облака'),
      h('div', { id: 'sync-copies', className: 'sync-copies' })),
    h('div', { className: 'sync-footer' }, ...footerParts.flatMap((p, i) => (i ? [' · ', p] : [p]))),
    button('Закрыть', { id: 'sync-close', className: 'btn-secondary sync-wide' }, () => closeModal('modal-sync')));
  showTicks(syncedParts());
}

/** The kinds as ticked in the window (a kind without a tick yet counts as ticked). */
export function getSyncChecks(parts = syncedParts()) {
  const out = {};
  for (const { sync } of parts) out[sync.kind] = byId(tickId(sync.kind)) ? byId(tickId(sync.kind)).checked : true;
  return out;
}

export const emailField = () => byId('sync-email');

export function updateSyncStatus(text, online) {
  const t = byId('sync-status-text');
  if (t) t.textContent = text;
  byId('sync-dot')?.classList.toggle('online', !!online);
}

export function setSyncLastTime(text) {
  const el = byId('sync-last-time');
  if (el) el.textContent = text;
}

/** A status line (`sync-email-status`, `sync-server-info`): text, red when an error. */
export function setSyncLine(id, text, isError = false) {
  const el = byId(id);
  if (!el) return;
  el.textContent = text;
  el.style.color = isError ? ERROR_COLOR : '';
}

export function showKeyPlace(place) {
  const el = byId('sync-key-place');
  if (el) el.textContent = KEY_PLACE_TEXT[place] || '';
}

/** The ticks and, beside each, the kind's local count (`sync.tick.now()`). */
export function showSyncCounts(parts = syncedParts()) {
  showTicks(parts);
  for (const { sync } of parts) {
    const el = byId(countIdOf(sync));
    if (el) el.textContent = (sync.tick ? sync.tick.now() : 0).toLocaleString('ru-RU');
  }
}

/**
 * The copies, newest first: rows [{ id, line, place, ok }]; restore(id) runs on a row's
 * button. An unreadable copy keeps its button, so pressing it says why nothing happens.
 */
export function showCopies(rows, restore) {
  const list = byId('sync-copies');
  if (!list) return;
  if (!rows.length) {
    list.replaceChildren(h('div', { className: 'sync-line sync-note' }, 'Копий пока нет'));
    return;
  }
  list.replaceChildren(...rows.map((r) => h('div', { className: 'sync-copy', dataset: { copy: r.id } },
    h('span', { className: r.ok ? 'sync-copy-line' : 'sync-copy-line sync-copy-bad' },
      r.line, r.place ? h('span', { className: 'sync-note' }, ' · ' + r.place) : null),
    button('Восстановить', { className: 'btn-secondary sync-copy-restore' }, () => restore(r.id)))));
}
