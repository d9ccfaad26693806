// What scripts/setup.sh and scripts/build.sh always provide for the tests: the shared
// fixtures beside the repository, the peer programs, the helpers built with the host.
// One missing is a broken set-up, so the test file that needs it fails at import and
// names it, instead of skipping its cases unseen.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const fixturesDir = path.resolve(repoRoot, '..', 'shared', 'fixtures');

function mustExist(p, what) {
  if (!existsSync(p)) throw new Error(`${what} not found at ${p}`);
  return p;
}

/** The path of a file or folder of the shared fixtures. */
export const sharedFixture = (...parts) => mustExist(path.join(fixturesDir, ...parts), 'shared fixture');

/** The path of a test helper that the build makes (build/tests/<name>). */
export const builtHelper = (name) => mustExist(path.join(repoRoot, 'build', 'tests', name), 'built test helper (scripts/build.sh)');

/** Throws for the first of the programs that is not on PATH. */
export function requirePrograms(...names) {
  for (const name of names) {
    if (spawnSync('sh', ['-c', 'command -v "$0"', name]).status !== 0) {
      throw new Error(`${name} is not installed (scripts/setup.sh installs it)`);
    }
  }
}
