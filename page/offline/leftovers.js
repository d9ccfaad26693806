// A download the host did not live to finish (a kill, a crash, a power cut) leaves its
// package beside the chosen path as "<name>.part", with the tiles committed before. At
// start-up the host lists them; the user keeps each under its chosen name or removes it.
// A question left unanswered comes again at the next start. A kept package whose download
// recorded its job opens the settings window with "⬇ Продолжить".
import { showToast } from '../frame/toast.js';
import { qvlConfirm, qvlConfirmDanger } from '../frame/dialogs.js';
import { splitPath } from '../formats/file-paths.js';
import { hostServices } from '../host/runtime.js';
import { hostTilesService } from './host-package.js';
import { isJob, openResumable } from './download-job.js';

const TITLE = 'Прерванное скачивание';

async function offerOne(tiles, left) {
  const part = `${left.path}.part`;
  const { name } = splitPath(left.path);
  const replaces = left.replaces ? ' Файл с этим именем будет заменён.' : '';
  const keep = `Скачивание тайлов было прервано: в «${part}» сохранено ${left.tiles} тайлов.\n\nСохранить пакет как «${name}»?${replaces}`;
  if (await qvlConfirm(keep, TITLE)) {
    const kept = await tiles.keepLeftover(left.path);
    showToast(`✅ Сохранено: ${name} (${kept} тайлов)`);
    // The package knows what it was asked for: the rest can be fetched from the settings window.
    if (isJob(left.job)) openResumable(left.path, left.job);
  } else if (await qvlConfirmDanger(`Удалить «${part}» (${left.tiles} тайлов)?`, TITLE)) {
    await tiles.removeLeftover(left.path);
    showToast(`Удалено: ${splitPath(part).name}`);
  }
}

export async function offerInterruptedDownloads(tiles = hostTilesService(hostServices())) {
  if (typeof tiles?.leftovers !== 'function') return;
  for (const left of await tiles.leftovers()) {
    try {
      if (left.error) showToast(`⚠ Прерванное скачивание: ${left.error}; файл оставлен как есть`, 'error');
      else await offerOne(tiles, left);
    } catch (e) {
      showToast(`❌ ${e && e.message ? e.message : e}`, 'error');
    }
  }
}
