#!/usr/bin/env bash
# Soaks the engine on a private JACK dummy server: tools/soak.sh [seconds] (default 600).
# Builds the soak program with the default preset first. Prints underruns (engine and JACK),
# memory at start and end and each callback's worst time as a fraction of its block; exits
# non-zero on more than 1 MiB of memory growth or a callback that worked longer than its block.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
cmake --preset default >/dev/null
cmake --build --preset default --target quorvel_soak
exec ./build/default/tests/e2e/quorvel_soak --seconds "$seconds"
