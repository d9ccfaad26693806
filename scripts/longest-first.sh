#!/usr/bin/env bash
# Prints the test files of DIR (*.test.js), one a line: the named ones first in the order given
# (the longest files, so that test lanes running side by side end close together), then the
# rest in name order. A name without a file is skipped.
#   scripts/longest-first.sh DIR NAME...   (NAME: a file name without ".test.js")
set -euo pipefail
dir=$1
shift
listed=" "
for name in "$@"; do
  f="$dir/$name.test.js"
  if [ -f "$f" ]; then
    echo "$f"
    listed+="$f "
  fi
done
for f in "$dir"/*.test.js; do
  [[ "$listed" == *" $f "* ]] || echo "$f"
done
