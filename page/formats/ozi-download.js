// OziExplorer files offered for saving in the encoding that the settings choose: UTF-8 as
// text, like every other file, or the bytes of the Windows-1251 code page, which is what
// OziExplorer on a Russian system reads.
import { readSetting } from '../frame/settings.js';
import { UTF8, encodeFileText } from './code-page.js';
import { downloadText, downloadBytes } from './open-save.js';

/** downloadText for a WPT, PLT or RTE text: the same flow, in the chosen encoding. */
export function downloadOziText(fileName, mimeType, text) {
  const encoding = readSetting('oziEncoding');
  if (encoding === UTF8) return downloadText(fileName, mimeType, text);
  return downloadBytes(fileName, mimeType, encodeFileText(text, encoding));
}
