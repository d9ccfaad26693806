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
# Test files run side by side; fewer at once on a small machine keeps their timing honest.
# (node's own default, one file fewer than the cores, would run them one by one on two cores,
# though the server files mostly wait on their sockets.)
jobs=$(( $(nproc 2>/dev/null || echo 2) >= 8 ? 4 : 2 ))
run "server end to end (SQLite)" node --test --test-concurrency="$jobs" tests/server/
# Again with every server on PostgreSQL: a throw-away cluster, removed afterwards.
run "server end to end (PostgreSQL)" node tests/server/postgres.js -- node --test --test-concurrency="$jobs" tests/server/
# The longest browser files start first (seconds on two cores), so that the lanes end together.
mapfile -t browser_files < <(scripts/longest-first.sh tests/e2e/browser \
  persist-workdir sync-window frame-windows sync-merge search-box layers-window frame-map \
  offline-download waypoints-add-undo sync-startup persist-quota layers-tile-requests sync-restore)
run "browser end to end" node --test --test-concurrency="$jobs" "${browser_files[@]}"
# Two real hosts at a time, each on an X server of its own (scripts/host-tests.sh).
run "real host end to end" ./scripts/host-tests.sh
if [ "$status" -ne 0 ]; then echo "Some tests failed."; fi
exit "$status"
