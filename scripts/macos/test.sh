#!/usr/bin/env bash
# Builds the universal Release with tests and runs every test that a Mac
# without a person at it can run; the macOS counterpart of scripts/test.sh.
#   scripts/macos/test.sh [build-dir]          (default: build-macos)
#
# The tests run the slice of this Mac's architecture (run it on an Intel Mac
# too for the other). Extra CMake options may come in CMAKE_ARGS, the label
# expression in CTEST_LABELS. GoogleTest is built from source, as a
# universal library like everything linked into the programs: from
# TANDEL_GTEST_SOURCE_DIR, or from a shallow clone of release GTEST_TAG.
set -euo pipefail
unset CDPATH
top=$(cd -P -- "$(dirname -- "$0")/../.." >/dev/null && pwd)
[ "$(uname -s)" = Darwin ] || {
  echo "test.sh: for macOS; scripts/test.sh is the Linux one" >&2
  exit 1
}
# Absolute: CMake would read a relative GoogleTest folder against tests/.
mkdir -p -- "${1:-$top/build-macos}"
build=$(cd -P -- "${1:-$top/build-macos}" >/dev/null && pwd)

# unit, tsan (threaded), densho, process, faults, contract: our own C++ and
# the real programs over pipes; register, register-check: register.sh under
# the Mac's own bash 3.2 and BSD tools, and --check starting the real host;
# macos-package: what the installer package holds, staged from this build.
# The layer's panels, alerts and input sources have no test here yet: they
# are checked by hand on a Mac (the README lists how).
labels=${CTEST_LABELS:-^(unit|tsan|densho|process|faults|contract|register|register-check|macos-package)$}

gtest=${TANDEL_GTEST_SOURCE_DIR:-}
if [ -z "$gtest" ]; then
  gtest="$build/googletest-src"
  if [ ! -f "$gtest/CMakeLists.txt" ]; then
    git clone --quiet --depth 1 --branch "${GTEST_TAG:-v1.15.2}" \
      https://github.com/google/googletest.git "$gtest"
  fi
fi

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
# shellcheck disable=SC2086 # CMAKE_ARGS holds several options
cmake -S "$top" -B "$build" ${generator[@]+"${generator[@]}"} -DCMAKE_BUILD_TYPE=Release \
  -DTANDEL_BUILD_TESTS=ON -DTANDEL_BUILD_BENCH=OFF -DTANDEL_GTEST_SOURCE_DIR="$gtest" ${CMAKE_ARGS:-}
cmake --build "$build" --parallel "$(sysctl -n hw.ncpu)"
cd "$build"
# A label expression that matches nothing would make a green run of nothing.
ctest --output-on-failure --no-tests=error -j "$(sysctl -n hw.ncpu)" -L "$labels"
