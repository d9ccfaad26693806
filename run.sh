#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Kestrune Desktop.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
./scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. To use Kestrune in a browser instead, run:  make serve"
  echo "and open the printed address (http://127.0.0.1:8642/)."
  exit 1
fi
exec ./build/kestrune "$@"
