#!/usr/bin/env bash
# Installs the build dependencies when missing, builds in Release and installs
# both programs for the current user, then registers the host with the
# browsers found.
#   scripts/install.sh --extension-id ID [--extension-id ID2 ...] [--prefix DIR]
# Default prefix: ~/.local (programs in ~/.local/lib/tandel-cloud-extension).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix="$HOME/.local"
register_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    *) register_args+=("$1"); shift ;;
  esac
done
"$top/scripts/deps.sh" build
build="$top/build-release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDEL_BUILD_TESTS=OFF \
  -DTANDEL_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build "$build"
cmake --install "$build"
host="$prefix/lib/tandel-cloud-extension/TandelCloudExtension"
echo "Installed $host"
if [ -x "$top/scripts/register.sh" ]; then
  "$top/scripts/register.sh" --host "$host" "${register_args[@]}"
fi
