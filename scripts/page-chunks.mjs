// The page's script in pieces: the page itself as one classic script (inline in index.html,
// read with the document: the engine gets a custom-scheme answer 8 KB per turn of the
// host's main loop, and a module chunk of its own was slower to come than the same bytes
// inline) and each feature that page/lazy-features.js loads with import() as an ES module
// of its own under chunks/, asked for when the feature is first used.
//
// A feature chunk holds only the files of its own folder (page/<feature>/). What it imports
// from the rest of the page it takes from the page's running modules, not from a copy: the
// page script registers those modules (their namespaces, whose getters keep every binding
// live) under PAGE_MODULES, and the chunk reads each through a CommonJS stand-in, so every
// use goes through the namespace at that moment.
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import path from 'node:path';

const PAGE_MODULES = "Symbol.for('kestrune.pageModules')";
export const CHUNK_DIR = 'chunks';

const common = (minify) => ({
  bundle: true, write: false, target: ['es2020'], minify, legalComments: 'none', charset: 'utf8', logLevel: 'warning',
});

// The dynamic imports of the page's code: the feature entries.
async function featureEntries(entry, minify) {
  const found = new Set();
  await build({
    ...common(minify),
    entryPoints: [entry],
    format: 'iife',
    plugins: [{
      name: 'find-features',
      setup(b) {
        b.onResolve({ filter: /.*/ }, (args) => {
          if (args.kind !== 'dynamic-import') return undefined;
          found.add(path.resolve(args.resolveDir, args.path));
          return { path: args.path, external: true };
        });
      },
    }],
  });
  return [...found];
}

// One feature as an ES module; `shared` gathers the page files it takes from the page.
async function buildFeature(file, pageDir, shared, minify) {
  const own = path.dirname(file) + path.sep;
  const result = await build({
    ...common(minify),
    entryPoints: [file],
    format: 'esm',
    plugins: [{
      name: 'page-modules',
      setup(b) {
        b.onResolve({ filter: /^\./ }, (args) => {
          if (args.kind !== 'import-statement') return undefined;
          const target = path.resolve(args.resolveDir, args.path);
          if (target.startsWith(own)) return undefined;
          const key = path.relative(pageDir, target).split(path.sep).join('/');
          shared.add(key);
          return { path: key, namespace: 'page-module' };
        });
        b.onLoad({ filter: /.*/, namespace: 'page-module' }, (args) => ({
          contents: `module.exports = globalThis[${PAGE_MODULES}][${JSON.stringify(args.path)}];\n`,
          loader: 'js',
        }));
      },
    }],
  });
  const text = result.outputFiles[0].text;
  const hash = createHash('sha256').update(text).digest('hex').slice(0, 8);
  return { name: `${CHUNK_DIR}/${path.basename(path.dirname(file))}-${hash}.js`, text };
}

/**
 * Returns { page: the classic script for index.html, chunks: [{ name, text }] }.
 * entry: page/main.js; pageDir: page/.
 */
export async function bundlePage(entry, pageDir, minify) {
  const features = await featureEntries(entry, minify);
  const shared = new Set();
  const chunks = [];
  for (const file of features) chunks.push(await buildFeature(file, pageDir, shared, minify));
  const chunkFor = new Map(features.map((file, i) => [file, chunks[i].name]));
  const keys = [...shared].sort();
  const registry = [
    `import ${JSON.stringify(entry)};`,
    ...keys.map((key, i) => `import * as m${i} from ${JSON.stringify(path.join(pageDir, key))};`),
    `Object.defineProperty(globalThis, ${PAGE_MODULES}, { value: Object.freeze({`,
    ...keys.map((key, i) => `  ${JSON.stringify(key)}: m${i},`),
    '}) });',
  ].join('\n');
  const result = await build({
    ...common(minify),
    stdin: { contents: registry, resolveDir: pageDir, loader: 'js', sourcefile: 'page-entry.js' },
    format: 'iife',
    metafile: true,
    plugins: [{
      name: 'feature-chunks',
      setup(b) {
        b.onResolve({ filter: /.*/ }, (args) => {
          if (args.kind !== 'dynamic-import') return undefined;
          const name = chunkFor.get(path.resolve(args.resolveDir, args.path));
          if (!name) throw new Error(`no chunk for ${args.path}`);
          return { path: `./${name}`, external: true };
        });
      },
    }],
  });
  refuseTwoCopies(result.metafile, features);
  return { page: result.outputFiles[0].text, chunks };
}

// A file of a feature's folder that the page's script imports as well would run twice, once
// in each, with two states: the build stops instead.
function refuseTwoCopies(metafile, features) {
  const folders = features.map((file) => path.dirname(file) + path.sep);
  const twice = Object.keys(metafile.inputs).map((input) => path.resolve(input))
    .filter((file) => folders.some((folder) => file.startsWith(folder)));
  if (twice.length) {
    throw new Error(`in the page's script and in a feature chunk: ${twice.map((f) => path.relative(process.cwd(), f)).join(', ')}`
      + ' (import a feature loaded on demand only through page/lazy-features.js)');
  }
}
