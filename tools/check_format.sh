#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what clang-format (with the repository's
# .clang-format) makes of it, and names the files. Run from anywhere; takes a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(git ls-files -z '*.cpp' '*.h')
if ! report=$(clang-format --dry-run -Werror "${files[@]}" 2>&1); then
  echo "not clang-formatted (run clang-format -i on them):"
  grep -oE '^[^:]+\.(cpp|h):' <<<"$report" | sort -u | sed 's/:$//; s/^/  /'
  exit 1
fi
echo "all ${#files[@]} C++ sources are clang-formatted"
