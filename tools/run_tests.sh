#!/usr/bin/env bash
# Installs what is missing, builds every preset the tests need and runs every test through ctest.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_deps.sh

jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs" --timeout 600

# The sanitizer builds cover the non-Qt code (core and audio).
for preset in asan tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" --timeout 900
done

# Fuzz targets (clang, ASan and UBSan), each for a few seconds from a seed corpus the first test
# writes; tools/fuzz.sh runs them for longer.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs" --timeout 300
