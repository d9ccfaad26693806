// OziExplorer files offered for saving in the encoding that the settings choose: UTF-8 as
// text, like every other file, or the bytes of the Windows-1251 code page, which is what
// OziExplorer on a Russian system reads.
import { readSetting } from '../frame/settings.js';
import { UTF8, encodeFileText } from '../core/code-page.js';
import { downloadText, downloadBytes, downloadTextFallback, downloadBytesFallback } from './open-save.js';
import { writeTextFile, writeBytes } from '../host/runtime.js';

/** The bytes of a WPT, PLT or RTE text in the chosen encoding, or null for UTF-8 text. */
function codePageBytes(text) {
  const encoding = readSetting('oziEncoding');
  return encoding === UTF8 ? null : encodeFileText(text, encoding);
}

/** downloadText for a WPT, PLT or RTE text: the same flow, in the chosen encoding. */
export function downloadOziText(fileName, mimeType, text) {
  const bytes = codePageBytes(text);
  return bytes ? downloadBytes(fileName, mimeType, bytes) : downloadText(fileName, mimeType, text);
}

/** An OziExplorer file written through the host at a path already chosen, in the chosen encoding. */
export function writeOziFile(path, text) {
  const bytes = codePageBytes(text);
  return bytes ? writeBytes(path, bytes) : writeTextFile(path, text);
}

/** A browser download of an OziExplorer text in the chosen encoding. */
export function downloadOziFallback(fileName, mimeType, text) {
  const bytes = codePageBytes(text);
  if (bytes) downloadBytesFallback(fileName, mimeType, bytes);
  else downloadTextFallback(fileName, mimeType, text);
}
