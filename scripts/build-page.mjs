// Builds the page into build/page/: ONE index.html (markup + style + script, from
// page/index.html, page/style.css and the bundle of page/main.js) beside the library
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

// The page's script as modules: the entry (inline in index.html), the chunks it imports
// (shared with the features) and one chunk per feature loaded on demand
// (page/lazy-features.js), all under chunks/. Returns { entry, chunks: [{ name, text }],
// preload: the chunks the entry imports }.
const CHUNK_DIR = 'chunks';

// esbuild gives code that the entry shares with the features chunks of their own, one per
// set of features sharing it: a dozen files for the page to ask for before it starts. Each
// feature's chunk is therefore built from a stand-in that also imports the entry, so that
// all the entry's code is shared by every feature and forms one chunk.
const oneSharedChunk = (entry) => ({
  name: 'one-shared-chunk',
  setup(b) {
    b.onResolve({ filter: /.*/ }, (args) => {
      if (args.kind !== 'dynamic-import' || args.namespace === 'feature') return undefined;
      return { path: path.resolve(args.resolveDir, args.path), namespace: 'feature' };
    });
    b.onLoad({ filter: /.*/, namespace: 'feature' }, (args) => ({
      contents: `import ${JSON.stringify(entry)};\nexport * from ${JSON.stringify(args.path)};\n`,
      resolveDir: path.dirname(args.path),
      loader: 'js',
    }));
  },
});

async function bundleModules(entry) {
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    write: false,
    splitting: true,
    format: 'esm',
    outdir: out,
    entryNames: '[name]',
    chunkNames: `${CHUNK_DIR}/[name]-[hash]`,
    target: ['es2020'],
    minify,
    legalComments: 'none',
    charset: 'utf8',
    metafile: true,
    logLevel: 'warning',
    plugins: [oneSharedChunk(entry)],
  });
  const relative = (file) => path.relative(out, file).split(path.sep).join('/');
  const entryFile = result.outputFiles.find((f) => !relative(f.path).startsWith(`${CHUNK_DIR}/`));
  const meta = result.metafile.outputs[path.relative(process.cwd(), entryFile.path)];
  return {
    entry: entryFile.text,
    chunks: result.outputFiles.filter((f) => f !== entryFile).map((f) => ({ name: relative(f.path), text: f.text })),
    preload: meta.imports.filter((i) => i.kind === 'import-statement').map((i) => relative(path.resolve(i.path))),
  };
}

// Inline text must not close its own element early.
const inlineSafe = (text, tag) => text.replace(new RegExp(`</${tag}`, 'gi'), `<\\/${tag}`);

async function main() {
  await rm(out, { recursive: true, force: true });
  await mkdir(path.join(out, 'images'), { recursive: true });

  const [template, script, style] = await Promise.all([
    pageTemplate(),
    bundleModules(path.join(root, 'page', 'main.js')),
    bundle(path.join(root, 'page', 'style.css'), { '.css': 'css' }),
  ]);
  for (const marker of ['<!--PAGE_STYLE-->', '<!--PAGE_SCRIPT-->']) {
    if (!template.includes(marker)) throw new Error(`page/index.html lacks ${marker}`);
  }
  // The chunks the entry imports are asked for while the document is still being read.
  const preloads = script.preload.map((name) => `<link rel="modulepreload" href="${name}">\n`).join('');
  const leafletCss = await readFile(nm('leaflet/dist/leaflet.css'), 'utf8');
  const html = template
    .replace('<link rel="stylesheet" href="leaflet.css">', () => `<style>\n${inlineSafe(leafletCss, 'style')}</style>`)
    .replace('<!--PAGE_STYLE-->', () => `${preloads}<style>\n${inlineSafe(style, 'style')}</style>`)
    .replace('<!--PAGE_SCRIPT-->', () => `<script type="module">\n${inlineSafe(script.entry, 'script')}</script>`);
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
