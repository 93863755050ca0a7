#!/usr/bin/env bash
# Installs the Debian packages that a step needs, when any is missing.
#   scripts/deps.sh build   what building needs (scripts/packages/build.txt)
#   scripts/deps.sh test    that, and what tests need (scripts/packages/test-*.txt)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages/build.txt")
if [ "${1:-build}" = test ]; then
  for f in "$here"/packages/test-*.txt; do lists+=("$f"); done
fi
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
