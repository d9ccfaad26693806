// Lint of the page, the tests, the benchmarks and the build scripts (run by ./test.sh).
// Beyond unused names and import circles it holds the page's layering: the core is the
// helpers everything shares, the frame the floor every feature stands on, so neither may
// reach up into a feature folder, nor the core into the frame. The rules name what they
// may import, so a new feature folder is covered without touching this file.
import importPlugin from 'eslint-plugin-import';
import globals from 'globals';

// What the frame and the core may import from the page around them; a feature folder is
// anything else under page/.
// `up` is the path from the file's folder to page/ (a sub-room of the frame is one more up).
const floorOnly = (floor, allowed, up = '\\.\\./') => ({
  patterns: [{
    regex: `^${up}(?!(${allowed.join('|').replace(/\./g, '\\.')})(/|$))`,
    message: `page/${floor}/ stands below what builds on it: it may import only from ${allowed.join(', ')}.`,
  }],
});

export default [
  { ignores: ['build/**', 'node_modules/**', 'tests/page/map-descriptions/**'] },
  {
    files: ['**/*.js', '**/*.mjs'],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
      globals: { ...globals.node },
    },
    plugins: { import: importPlugin },
    settings: { 'import/resolver': { node: { extensions: ['.js', '.mjs'] } } },
    rules: {
      'no-unused-vars': ['error', { args: 'after-used', argsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true }],
      'import/no-cycle': ['error', { maxDepth: Infinity }],
      'import/no-self-import': 'error',
      'import/no-duplicates': 'error',
    },
  },
  {
    files: ['page/**/*.js'],
    languageOptions: { globals: { ...globals.browser, L: 'readonly', Chart: 'readonly', initSqlJs: 'readonly' } },
  },
  // The core stands below the frame as well: the frame builds on its helpers, so the core
  // takes nothing of the frame (no toasts, actions or DOM helpers), and the two never depend
  // on each other.
  { files: ['page/core/**/*.js'], rules: { 'no-restricted-imports': ['error', floorOnly('core', ['store.js', 'emitter.js', 'host'])] } },
  // Features plug their stored parts, counts and fitting into the frame by registration
  // (docs/persistence.md), so the frame never needs to reach up into one.
  {
    files: ['page/frame/**/*.js'],
    rules: { 'no-restricted-imports': ['error', floorOnly('frame', ['core', 'store.js', 'emitter.js', 'host'])] },
  },
  {
    files: ['page/frame/state/**/*.js'],
    rules: { 'no-restricted-imports': ['error', floorOnly('frame', ['core', 'store.js', 'emitter.js', 'host'], '\\.\\./\\.\\./')] },
  },
];
