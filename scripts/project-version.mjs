// The build's version: the one in the project line of CMakeLists.txt, which the host's
// build_info.h takes too. Everything else (the page, the tests) reads it from here, and the
// page's template comes with it filled in.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export async function projectVersion() {
  const cmake = await readFile(path.join(root, 'CMakeLists.txt'), 'utf8');
  const m = /^project\(\s*kestrune\s+VERSION\s+(\d+\.\d+\.\d+)\b/m.exec(cmake);
  if (!m) throw new Error('CMakeLists.txt: no "project(kestrune VERSION x.y.z" line');
  return m[1];
}

const VERSION_MARK = '@KESTRUNE_VERSION@';

/** page/index.html with the build's version where the template marks it. */
export async function pageTemplate() {
  const [template, version] = await Promise.all([readFile(path.join(root, 'page', 'index.html'), 'utf8'), projectVersion()]);
  if (!template.includes(VERSION_MARK)) throw new Error(`page/index.html lacks ${VERSION_MARK}`);
  return template.replaceAll(VERSION_MARK, version);
}
