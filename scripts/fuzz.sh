#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds.
#   scripts/fuzz.sh [seconds]   (default 60)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
"$top/scripts/deps.sh" test
build="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTANDEL_BUILD_TESTS=OFF -DTANDEL_BUILD_BENCH=OFF -DTANDEL_BUILD_FUZZ=ON \
  -DTANDEL_SANITIZE=address,undefined
cmake --build "$build" --target fuzzers
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "--- $name for ${secs}s"
  seeds=()
  [ -d "$top/fuzz/seeds/$name" ] && seeds=("$top/fuzz/seeds/$name")
  "$f" -max_total_time="$secs" -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -n 12
done
