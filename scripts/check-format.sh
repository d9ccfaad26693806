#!/usr/bin/env bash
# Checks, without rewriting anything, that the C++ sources keep the layout of .clang-format;
# names each file that does not. `clang-format -i FILE` puts one right.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${files[@]}"
echo "C++ layout: ${#files[@]} files as .clang-format says"
