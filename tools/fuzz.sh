#!/usr/bin/env bash
# Runs the fuzz targets for longer than CI does: each for SECONDS (default 300), starting from the
# seed corpus and from everything earlier runs of this script found, which stays in
# build/fuzz/fuzz-long/<target>/. Prints the inputs each target ran and their total; a crash
# leaves its input as build/fuzz/fuzz-long/<target>.crash-* and makes the script fail.
# Usage: tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_settings fuzz_library fuzz_manifest fuzz_update_archive fuzz_decode)
fi

# Builds on this machine are shared: take the common build lock where there is one.
lock=()
if command -v flock >/dev/null; then lock=(flock /tmp/quorvel-build.lock); fi
cmake --preset fuzz >/dev/null
"${lock[@]}" cmake --build --preset fuzz -j "$(nproc)"

bin=build/fuzz/fuzz
seeds=build/fuzz/fuzz-corpus
long=build/fuzz/fuzz-long
"$bin/quorvel_fuzz_seeds" "$seeds"
mkdir -p "$long"

total=0
failed=()
for t in "${targets[@]}"; do
  mkdir -p "$long/$t"
  log="$long/$t.log"
  echo "== $t for ${seconds}s"
  status=0
  "$bin/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$long/$t.crash-" "$long/$t" "$seeds/$t" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  runs=${runs:-0}
  total=$((total + runs))
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    echo "$t: FAILED after $runs inputs (exit $status); see $log"
    grep -E "fuzz check failed|ERROR:|SUMMARY" "$log" | head -n 5 || true
  else
    echo "$t: $runs inputs, no crash"
  fi
done
echo "fuzz: $total inputs in total"
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: crashes in ${failed[*]}"
  exit 1
fi
