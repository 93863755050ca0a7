#!/usr/bin/env bash
# Installs what the tests need, builds (Release, with tests) and runs every test.
#   scripts/test.sh [build-dir]          (default: build)
# Extra CMake options may come in CMAKE_ARGS, e.g. CMAKE_ARGS=-DTANDEL_SANITIZE=address,undefined
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
"$top/scripts/deps.sh" test
# shellcheck disable=SC2086
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDEL_BUILD_TESTS=ON ${CMAKE_ARGS:-}
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)" ${CTEST_ARGS:-}
