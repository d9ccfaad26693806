#!/usr/bin/env bash
# Runs the real-host test files (all of tests/e2e/host, or those named), HOST_JOBS files at a time.
# Each lane has an X server of its own: the tests find the host's window by its title, so two
# hosts must never share a display. A lane takes the next file as it finishes one, the longest
# files first (LONGEST below), so the lanes end close together.
#   HOST_JOBS  files at once (default 2; 1 runs them one after another on one display)
set -uo pipefail
cd "$(dirname "$0")/.."

# The longest files (seconds on two cores, longest first); the rest follow in name order.
LONGEST=(sync persist kill-while-saving packages gnss update offline-resume file-service files gnss-crash
  offline-interrupted search)

jobs=${HOST_JOBS:-2}
if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(scripts/longest-first.sh tests/e2e/host "${LONGEST[@]}")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' "${files[@]}" > "$work/queue"

# The next file of the queue, taken by one lane only.
next_file() {
  flock "$work/queue.lock" sh -c 'head -n 1 "$1"; sed -i 1d "$1"' _ "$work/queue"
}

# An X server on a display it picks itself (no race with other servers starting); prints the
# display number once the server accepts clients.
start_display() {
  local out="$work/display.$1"
  : > "$out"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$out" >/dev/null 2>"$work/xvfb.$1.log" &
  echo $! > "$work/xvfb.$1.pid"
  for _ in $(seq 200); do
    if [ -s "$out" ]; then tr -d '\n' < "$out"; return 0; fi
    sleep 0.05
  done
  echo "Xvfb did not start: $(cat "$work/xvfb.$1.log")" >&2
  return 1
}

# One lane: files from the queue until it is empty; each file's output is printed whole when
# it ends, so the lanes' lines never mix.
lane() {
  local display status=0 f
  display=$(start_display "$1") || return 1
  while f=$(next_file) && [ -n "$f" ]; do
    local log="$work/$(basename "$f").log"
    DISPLAY=":$display" node --test --test-concurrency=1 "$f" > "$log" 2>&1 || status=1
    flock "$work/print.lock" cat "$log"
  done
  kill "$(cat "$work/xvfb.$1.pid")" 2>/dev/null
  return "$status"
}

pids=()
for i in $(seq "$jobs"); do
  lane "$i" &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

# One closing line for all the files.
count() { cat "$work"/*.test.js.log 2>/dev/null | awk -v k="# $1" '$1 " " $2 == k { n += $3 } END { print n + 0 }'; }
echo "real host: $(count pass) passed, $(count fail) failed"
exit "$status"
