// The about window's update check and installation. Inside the host the host's commands
// check_app_update and install_app_update do the work, with "update-progress" events; in a
// browser only the newest published release is looked up (when a repository is configured:
// `releasesRepo`, "owner/name", at `releasesApi`), and nothing can be installed.
import { config } from '../host/config.js';
import { hostInvoke, hostServices, isHostRuntime, listen } from '../host/runtime.js';
import { qvlConfirm } from './dialogs.js';
import { byId, h } from './dom.js';
import { onModalOpen } from './modals.js';
import {
  compareVersions, formatPublishedDate, getErrorMessage, normalizeVersion, pickReleaseAsset,
} from './update-versions.js';

const COLOR = { working: '#5a7aaa', ok: '#4adf7a', available: '#dfdf4a', newer: '#7ec8ff', error: '#df7a4a' };
const MiB = 1048576;

// How long the browser-mode check waits for the releases interface's whole answer (the host
// bounds its own check). Tests shorten it.
export const UPDATE_TIMEOUTS = { checkMs: 15000 };

const updateState = { updateCheckBusy: false, pendingUpdateRid: null, pendingUpdateVersion: null };

const button = () => byId('btn-check-update');
const currentVersion = () => normalizeVersion(byId('about-version')?.textContent);

function setStatus(text, color, ...extra) {
  const el = byId('update-status');
  if (!el) return;
  el.style.color = color;
  el.replaceChildren(...(text ? [h('div', {}, text)] : []), ...extra);
}

function forgetPending() {
  updateState.pendingUpdateRid = null;
  updateState.pendingUpdateVersion = null;
}

const hasPending = () => updateState.pendingUpdateRid !== null && updateState.pendingUpdateRid !== undefined;

function resetUpdateButton() {
  const b = button();
  if (!b) return;
  b.textContent = '🔄 Проверить обновление';
  b.onclick = () => checkForUpdates();
}

function setInstallUpdateButton(version) {
  const b = button();
  if (!b) return;
  b.textContent = `⬇ Установить ${version || 'обновление'}`;
  b.onclick = () => installPendingUpdate();
}

function busyButton(text) {
  const b = button();
  if (!b) return;
  b.disabled = true;
  b.textContent = text;
}

function idleButton() {
  const b = button();
  if (b) b.disabled = false;
  if (hasPending()) setInstallUpdateButton(updateState.pendingUpdateVersion);
  else resetUpdateButton();
}

// The repository the browser-mode check asks, or null when the check is not offered.
function releasesRepo(cfg = config()) {
  const repo = typeof cfg.releasesRepo === 'string' ? cfg.releasesRepo.trim() : '';
  return /^[\w.-]+\/[\w.-]+$/.test(repo) ? repo : null;
}

const checkOffered = () => isHostRuntime() || releasesRepo() !== null;

async function checkForUpdates(silent = false) {
  if (updateState.updateCheckBusy) return;
  updateState.updateCheckBusy = true;
  forgetPending();
  busyButton('⏳ Проверяем...');
  setStatus(silent ? 'Проверяем обновления...' : '', COLOR.working);
  try {
    if (!isHostRuntime()) {
      await fallbackCheckForUpdates(silent);
      return;
    }
    const answer = await hostInvoke('check_app_update');
    if (!answer) {
      setStatus(`✓ У вас актуальная версия ${currentVersion()}`, COLOR.ok);
      return;
    }
    updateState.pendingUpdateRid = answer.rid;
    updateState.pendingUpdateVersion = normalizeVersion(answer.version);
    const date = formatPublishedDate(answer.date);
    let text = `⬆ Доступна версия ${updateState.pendingUpdateVersion}`;
    if (date) text += ` от ${date}`;
    if (typeof answer.body === 'string' && answer.body) text += `. ${answer.body}`;
    setStatus(text, COLOR.available);
  } catch (e) {
    setStatus(`✗ ${getErrorMessage(e, 'Ошибка проверки обновлений')}`, COLOR.error);
  } finally {
    updateState.updateCheckBusy = false;
    idleButton();
  }
}

function progressView() {
  const fill = h('div', { id: 'update-progress-bar', className: 'update-progress-fill' });
  fill.style.width = '0%';
  const bar = h('div', { className: 'update-progress-track' }, fill);
  const text = h('div', { id: 'update-progress-text', className: 'update-progress-text' }, '0%');
  return { bar, text, fill };
}

const mib = (bytes) => (bytes / MiB).toFixed(1);

// Bar width and text for one progress event.
function progressFigures(downloaded, total) {
  if (typeof total !== 'number') return { width: 50, text: `${mib(downloaded)} МБ` };
  const p = total > 0 ? Math.min(100, Math.round((downloaded / total) * 100)) : 100;
  return { width: p, text: `${p}% (${mib(downloaded)} / ${mib(total)} МБ)` };
}

async function installPendingUpdate() {
  if (updateState.updateCheckBusy || !hasPending()) return;
  const ok = await qvlConfirm(`Установить обновление ${updateState.pendingUpdateVersion || ''}?`.trim());
  // A check may have started (and forgotten the update) while the question was open.
  if (!ok || updateState.updateCheckBusy || !hasPending()) return;
  updateState.updateCheckBusy = true;
  busyButton('⏳ Скачиваем...');
  const view = progressView();
  setStatus('Скачиваем обновление...', COLOR.working, view.bar, view.text);
  let stop = null;
  try {
    if (hostServices()?.event) {
      stop = await listen('update-progress', (e) => {
        const p = e && e.payload;
        if (!p || typeof p.downloaded !== 'number') return;
        const { width, text } = progressFigures(p.downloaded, p.total);
        view.fill.style.width = `${width}%`;
        view.text.textContent = text;
      }).catch(() => null);
    }
    await hostInvoke('install_app_update', { rid: updateState.pendingUpdateRid });
    stop?.();
    setStatus('✓ Обновление установлено. Если приложение не перезапустилось само, запустите его снова.', COLOR.ok);
    forgetPending();
  } catch (e) {
    stop?.();
    // The offer may be what failed (a package gone or replaced): the button checks afresh.
    forgetPending();
    setStatus(`✗ ${getErrorMessage(e, 'Не удалось установить обновление')}`, COLOR.error);
  } finally {
    updateState.updateCheckBusy = false;
    idleButton();
  }
}

// The newest release, or an error with the text to show.
async function fetchLatestRelease(url) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), UPDATE_TIMEOUTS.checkMs);
  const noAnswer = () => {
    const seconds = Math.max(1, Math.round(UPDATE_TIMEOUTS.checkMs / 1000));
    throw new Error(controller.signal.aborted ? `Сервер релизов не ответил за ${seconds} с` : 'Нет ответа');
  };
  try {
    const res = await fetch(url, { headers: { Accept: 'application/vnd.github+json' }, signal: controller.signal }).catch(noAnswer);
    if (!res.ok) throw new Error('Нет ответа');
    return await res.json().catch(noAnswer);
  } finally {
    clearTimeout(timer);
  }
}

async function fallbackCheckForUpdates(silent = false) {
  forgetPending();
  resetUpdateButton();
  busyButton('⏳ Проверяем...');
  setStatus(silent ? 'Проверяем релизы GitHub...' : '', COLOR.working);
  try {
    const repo = releasesRepo();
    if (!repo) throw new Error('Проверка обновлений в браузере не настроена');
    const api = String(config().releasesApi || 'https://api.github.com').replace(/\/+$/, '');
    const release = await fetchLatestRelease(`${api}/repos/${repo}/releases/latest`);
    const latest = normalizeVersion(release.tag_name || release.name || '?');
    const current = currentVersion();
    const published = formatPublishedDate(release.published_at);
    const order = compareVersions(latest, current);
    if (order === 0) {
      setStatus(`✓ У вас актуальная версия ${current}`, COLOR.ok);
    } else if (order > 0) {
      const asset = pickReleaseAsset(release.assets);
      let text = `⬆ Доступна версия ${latest}`;
      if (published) text += ` от ${published}`;
      if (asset && asset.name) text += ` (${asset.name})`;
      setStatus(text, COLOR.available);
    } else {
      let text = `ℹ Установлена версия ${current}, она новее опубликованной ${latest}`;
      if (published) text += ` от ${published}`;
      setStatus(text, COLOR.newer);
    }
  } catch (e) {
    setStatus(`✗ ${getErrorMessage(e, 'Ошибка проверки обновлений')}`, COLOR.error);
  } finally {
    const b = button();
    if (b) b.disabled = false;
    resetUpdateButton();
  }
}

export function initUpdate() {
  const b = button();
  if (!b) return;
  resetUpdateButton();
  // In a browser without a configured repository there is nothing to ask.
  b.hidden = !checkOffered();
  onModalOpen('modal-about', () => {
    if (checkOffered()) checkForUpdates(true);
  });
}
