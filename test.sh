#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: host units, page units,
# browser end to end (Chromium) and real-host end to end (under Xvfb).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
./scripts/build.sh

status=0
run() {
  echo "== $1"
  shift
  if ! "$@"; then status=1; echo "!! failed: $*"; fi
}
run "lint (ESLint)" npx --no-install eslint .
run "C++ layout (clang-format)" ./scripts/check-format.sh
run "host units (GoogleTest)" ctest --test-dir build --output-on-failure
run "page units" node --test tests/page/
run "server end to end (SQLite)" node --test tests/server/
# Again with every server on PostgreSQL: a throw-away cluster, removed afterwards.
run "server end to end (PostgreSQL)" node tests/server/postgres.js -- node --test tests/server/
# Browser files run side by side; fewer at once on a small machine keeps their timing honest.
browser_jobs=$(( $(nproc 2>/dev/null || echo 2) >= 8 ? 4 : 2 ))
run "browser end to end" node --test --test-concurrency="$browser_jobs" tests/e2e/browser/
run "real host end to end" xvfb-run -a -s "-screen 0 1600x1000x24" node --test --test-concurrency=1 tests/e2e/host/
if [ "$status" -ne 0 ]; then echo "Some tests failed."; fi
exit "$status"
