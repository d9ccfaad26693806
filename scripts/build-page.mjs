// Builds the page into build/page/: ONE index.html (markup + style + the page's script, from
// page/index.html, page/style.css and the bundle of page/main.js; the features it loads on
// demand are ES modules of their own under chunks/, see page-chunks.mjs) beside the library
// files the page loads by relative name, and config.json for browser mode. Leaflet's
// style sheet goes inline too: as a file it held the first paint back for its request
// (the file stays carried, for pages built from the template as it is).
// The host's asset tool later packs everything in build/page/ except config.json.
// The version the page shows is the build's own (project-version.mjs).
import { build } from 'esbuild';
import { readFile, writeFile, mkdir, copyFile, rm, readdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { pageTemplate } from './project-version.mjs';
import { bundlePage, CHUNK_DIR } from './page-chunks.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = path.join(root, 'build', 'page');
const nm = (p) => path.join(root, 'node_modules', p);

// Library files carried beside index.html: [source, name in the page].
const LIBRARIES = [
  [nm('leaflet/dist/leaflet.js'), 'leaflet.js'],
  [nm('leaflet/dist/leaflet.css'), 'leaflet.css'],
  [nm('sql.js/dist/sql-wasm.js'), 'sql-wasm.js'],
  [nm('sql.js/dist/sql-wasm.wasm'), 'sql-wasm.wasm'],
  [nm('chart.js/dist/chart.umd.js'), 'chart.umd.js'],
  [nm('chartjs-plugin-annotation/dist/chartjs-plugin-annotation.min.js'), 'chartjs-plugin-annotation.min.js'],
];

const minify = !process.env.KESTRUNE_DEBUG_PAGE;

async function bundle(entry, loader) {
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    write: false,
    format: 'iife',
    target: ['es2020'],
    minify,
    legalComments: 'none',
    charset: 'utf8',
    loader,
    logLevel: 'warning',
  });
  return result.outputFiles[0].text;
}

// Inline text must not close its own element early.
const inlineSafe = (text, tag) => text.replace(new RegExp(`</${tag}`, 'gi'), `<\\/${tag}`);

async function main() {
  await rm(out, { recursive: true, force: true });
  await mkdir(path.join(out, 'images'), { recursive: true });

  const [template, script, style] = await Promise.all([
    pageTemplate(),
    bundlePage(path.join(root, 'page', 'main.js'), path.join(root, 'page'), minify),
    bundle(path.join(root, 'page', 'style.css'), { '.css': 'css' }),
  ]);
  for (const marker of ['<!--PAGE_STYLE-->', '<!--PAGE_SCRIPT-->']) {
    if (!template.includes(marker)) throw new Error(`page/index.html lacks ${marker}`);
  }
  const leafletCss = await readFile(nm('leaflet/dist/leaflet.css'), 'utf8');
  const html = template
    .replace('<link rel="stylesheet" href="leaflet.css">', () => `<style>\n${inlineSafe(leafletCss, 'style')}</style>`)
    .replace('<!--PAGE_STYLE-->', () => `<style>\n${inlineSafe(style, 'style')}</style>`)
    .replace('<!--PAGE_SCRIPT-->', () => `<script>\n${inlineSafe(script.page, 'script')}</script>`);
  await writeFile(path.join(out, 'index.html'), html);
  await mkdir(path.join(out, CHUNK_DIR), { recursive: true });
  for (const chunk of script.chunks) await writeFile(path.join(out, chunk.name), chunk.text);

  for (const [src, name] of LIBRARIES) await copyFile(src, path.join(out, name));
  const images = nm('leaflet/dist/images');
  for (const f of await readdir(images)) await copyFile(path.join(images, f), path.join(out, 'images', f));
  await copyFile(path.join(root, 'config', 'kestrune.json'), path.join(out, 'config.json'));
  // What the host carries: everything but config.json (the host injects its own).
  const packed = ['index.html', ...script.chunks.map((c) => c.name), ...LIBRARIES.map(([, name]) => name),
    ...(await readdir(path.join(out, 'images'))).map((f) => `images/${f}`)];
  await writeFile(path.join(out, 'asset-list.txt'), packed.join('\n') + '\n');
  console.log(`page built: ${path.relative(root, out)}/index.html (${html.length} bytes)`);
}

main().catch((e) => { console.error(e.message || e); process.exit(1); });
