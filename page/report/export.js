// "Экспорт": the report as an HTML file through the host's save dialog, or as a browser
// download without the host. "✓ Отчёт сохранён" only once the file was written (or the
// download handed to the browser); a cancelled dialog says nothing; a failure says so.
import { showToast } from '../frame/toast.js';
import { saveDialog, writeTextFile } from '../host/runtime.js';
import { hostFilesAvailable, rememberedFolders, rememberSaveFolder } from '../formats/open-save.js';
import { saveDialogOptions, downloadDataUrl } from '../formats/file-paths.js';
import { rr } from './state.js';
import { buildReportHtml } from './export-html.js';
import { reportFileName } from './format.js';

const MSG_SAVED = '✓ Отчёт сохранён';
const MSG_SAVE_FAILED = '❌ Отчёт не сохранён: ';
const HTML_MIME = 'text/html';

function browserDownload(fileName, text) {
  const a = document.createElement('a');
  a.href = downloadDataUrl(HTML_MIME, text);
  a.download = fileName;
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
}

// 'saved' or 'cancelled'; rejects when the dialog or the write failed.
async function saveText(fileName, text) {
  if (!hostFilesAvailable()) {
    browserDownload(fileName, text);
    return 'saved';
  }
  const path = await saveDialog(saveDialogOptions(fileName, rememberedFolders().lastSaveDir));
  if (!path) return 'cancelled';
  rememberSaveFolder(path);
  await writeTextFile(path, text);
  return 'saved';
}

/** Saves the open report as HTML; resolves to 'saved', 'cancelled', 'failed' or nothing without a report. */
export async function rrExportHTML() {
  const report = rr.data;
  if (!report) return undefined;
  try {
    const outcome = await saveText(reportFileName(report.track.name), buildReportHtml(report, new Date()));
    if (outcome === 'saved') showToast(MSG_SAVED);
    return outcome;
  } catch (e) {
    console.warn('Отчёт не сохранён:', e);
    showToast(MSG_SAVE_FAILED + (e && e.message ? e.message : String(e)));
    return 'failed';
  }
}
