#!/usr/bin/env bash
# Installs the build dependencies when missing, builds in Release and installs
# both programs, then registers the host with the browsers found; or removes
# the programs and their manifests again.
#   scripts/install.sh --extension-id ID [--extension-id ID2 ...] [--prefix DIR]
#                      [--system] [--build-dir DIR] [other register.sh options]
#   scripts/install.sh --uninstall [--prefix DIR] [--system]
# Default prefix: ~/.local (programs in ~/.local/lib/tandel-cloud-extension);
# with --system /usr/local, which must belong to root.
# --build-dir DIR installs from a tree already built there (no apt, no build).
# A running host keeps running: each file is copied under a temporary name and
# renamed over the old one, so the next start uses the new programs.
set -euo pipefail
unset CDPATH
top=$(cd -P -- "$(dirname -- "$0")/.." >/dev/null && pwd)
prefix=""
system=0
uninstall=0
build=""
register_args=()
die() {
  echo "install.sh: $*" >&2
  exit 1
}
usage() {
  local line
  while IFS= read -r line; do
    case "$line" in
      '#!'*) ;;
      'set -euo'*) break ;;
      '#'*)
        line=${line#\#}
        printf '%s\n' "${line# }"
        ;;
    esac
  done <"$0"
  exit 0
}
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage ;;
    --prefix) [ $# -ge 2 ] || die "--prefix needs a value"; prefix=$2; shift 2 ;;
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    --build-dir) [ $# -ge 2 ] || die "--build-dir needs a value"; build=$2; shift 2 ;;
    --build-dir=*) build=${1#--build-dir=}; shift ;;
    --system) system=1; register_args+=("$1"); shift ;;
    --uninstall) uninstall=1; shift ;;
    *) register_args+=("$1"); shift ;;
  esac
done
if [ -z "$prefix" ]; then
  if [ $system -eq 1 ]; then prefix=/usr/local; else prefix="$HOME/.local"; fi
fi
case "$prefix" in
  /*) ;;
  *) prefix="$(pwd)/$prefix" ;;
esac
lib="$prefix/lib/tandel-cloud-extension"
share="$prefix/share/tandel-cloud-extension"
host="$lib/TandelCloudExtension"

owner_of() {
  local p=$1
  while [ ! -e "$p" ]; do p=$(dirname -- "$p"); done
  # shellcheck disable=SC2012 # the owner's name, portable across stat flavours
  ls -ld -- "$p" | awk '{print $3}'
}
uid_of() {
  local p=$1
  while [ ! -e "$p" ]; do p=$(dirname -- "$p"); done
  stat -L -c '%u' -- "$p" 2>/dev/null || stat -L -f '%u' -- "$p"
}

# Where the programs may go: at system level only where root alone can
# replace them (every browser of every user starts them); at user level never
# into another user's profile as root (the user could not remove them).
if [ $uninstall -eq 0 ]; then
  if [ $system -eq 1 ]; then
    p=$prefix
    while :; do
      if [ -e "$p" ]; then
        mode=$(stat -L -c '%a' -- "$p" 2>/dev/null || stat -L -f '%Lp' -- "$p")
        [ "$(uid_of "$p")" = 0 ] ||
          die "refused: $p belongs to $(owner_of "$p"); --system needs a prefix owned by root (/usr/local)"
        [ $((8#$mode & 8#022)) -eq 0 ] ||
          die "refused: $p is writable by others (mode $mode); --system needs a prefix only root can change"
        [ $((8#$mode & 8#001)) -ne 0 ] ||
          die "refused: other users cannot reach $p (mode $mode); --system needs a prefix such as /usr/local"
      fi
      [ "$p" = / ] && break
      p=$(dirname -- "$p")
    done
    [ "$(id -u)" -eq 0 ] || die "--system installs into $prefix: run it with sudo"
  elif [ "$(id -u)" -eq 0 ] && [ "$(uid_of "$prefix")" != 0 ]; then
    die "refused: $prefix belongs to $(owner_of "$prefix"); run this as $(owner_of "$prefix") (without sudo), or use --system"
  fi
fi

installed_files=(
  "$lib/TandelCloudExtension"
  "$lib/TandelCloudExtensionPrintHelper"
  "$lib/TandelCloudExtensionGtk.so"
  "$lib/TandelCloudExtensionIBus.so"
  "$lib/TandelCloudExtensionPrint.so"
  "$lib/register.sh"
  "$lib/register_check.py"
  "$share/native-messaging-host.json.in"
)

if [ $uninstall -eq 1 ]; then
  # Manifests first: only those naming this installation's host.
  "$top/scripts/register.sh" --uninstall --host "$host" ${register_args[@]+"${register_args[@]}"}
  for f in "${installed_files[@]}"; do
    if [ -e "$f" ] || [ -L "$f" ]; then
      rm -f -- "$f"
      echo "Removed $f"
    fi
  done
  # Our folders, and the folders above them that were made for them and hold
  # nothing else now.
  for d in "$lib" "$share"; do
    while [ "$d" != "$prefix" ] && [ "$d" != / ] && rmdir -- "$d" 2>/dev/null; do
      d=$(dirname -- "$d")
    done
  done
  [ "$prefix" = "${HOME:-}" ] || rmdir -- "$prefix" 2>/dev/null || true
  echo "Left alone: the settings and logs in ~/.TandelCloudExtension/ and the hand-off folders; remove them by hand if they are no longer wanted."
  exit 0
fi

if [ -z "$build" ]; then
  "$top/scripts/deps.sh" build
  build="$top/build-release"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDEL_BUILD_TESTS=OFF \
    -DTANDEL_BUILD_BENCH=OFF
  cmake --build "$build"
fi
[ -f "$build/cmake_install.cmake" ] || die "--build-dir: not a built tree: $build"

stage=$(mktemp -d "${TMPDIR:-/tmp}/tandel-install.XXXXXX")
trap 'rm -rf -- "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null
[ -x "$stage/lib/tandel-cloud-extension/TandelCloudExtension" ] || die "the build holds no host program"

# Each file under a temporary name in its final folder, then renamed over the
# old one: a running host keeps the program and modules it has open.
(cd "$stage" && find . -type f) | while IFS= read -r rel; do
  rel=${rel#./}
  dest="$prefix/$rel"
  dir=$(dirname -- "$dest")
  mkdir -p -- "$dir"
  tmp=$(mktemp "$dir/.$(basename -- "$dest").XXXXXX")
  if ! { cp -- "$stage/$rel" "$tmp" && chmod "$( [ -x "$stage/$rel" ] && echo 0755 || echo 0644)" "$tmp" &&
    mv -f -- "$tmp" "$dest"; }; then
    rm -f -- "$tmp"
    die "cannot install $dest"
  fi
done
echo "Installed $host"

status=0
"$lib/register.sh" --host "$host" ${register_args[@]+"${register_args[@]}"} || status=$?
case $status in
  0) ;;
  3)
    level=""
    [ $system -eq 0 ] || level=" --system"
    echo "The programs are installed, but no browser was found to register with."
    echo "After installing the browser, register the host with:"
    echo "  $lib/register.sh$level --extension-id ID"
    echo "and check the result with:"
    echo "  $lib/register.sh --check --extension-id ID"
    ;;
  *) exit "$status" ;;
esac
