#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds.
#   scripts/fuzz.sh [seconds] [fuzzer ...]   (default 60 s, every fuzzer)
# Each call keeps its own folder build-fuzz/runs/STAMP/: every fuzzer's whole
# log in logs/NAME.log and an input that crashed it in crashes/NAME/. A crash's
# report is printed in full, and the script ends with status 1 when any
# fuzzer found one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
shift || true
"$top/scripts/deps.sh" test
build="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTANDEL_BUILD_TESTS=OFF -DTANDEL_BUILD_BENCH=OFF -DTANDEL_BUILD_FUZZ=ON \
  -DTANDEL_SANITIZE=address,undefined
cmake --build "$build" --target fuzzers
run="$build/runs/$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p "$run/logs"
echo "logs and crashing inputs of this run: $run"
failed=()
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  corpus="$build/corpus/$name"
  crashes="$run/crashes/$name"
  log="$run/logs/$name.log"
  mkdir -p "$corpus" "$crashes"
  echo "--- $name for ${secs}s (log: $log)"
  seeds=()
  [ -d "$top/fuzz/seeds/$name" ] && seeds=("$top/fuzz/seeds/$name")
  status=0
  # UBSan findings end the run as a crash does, so they are kept too.
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1} \
    "$f" -max_total_time="$secs" -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "!!! $name failed (status $status); its whole log:"
    cat "$log"
    echo "!!! inputs kept in $crashes:"
    ls -l "$crashes"
    failed+=("$name")
  else
    grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs|stat::)' "$log" || tail -n 5 "$log"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzers that found a crash: ${failed[*]} (see $run)" >&2
  exit 1
fi
echo "no fuzzer found a crash"
