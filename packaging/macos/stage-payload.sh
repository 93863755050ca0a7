#!/usr/bin/env bash
# Lays out what the macOS package installs, from a built tree, without any
# Apple tool (so that it runs and is checked on every system):
#
#   stage-payload.sh --build DIR --out DIR --extension-id ID [--extension-id ID ...]
#
#   OUT/payload/programs/   the programs, register.sh and its helpers, and the
#                           manifest template, all in one folder
#   OUT/payload/chrome/ …   one folder per browser, holding the host manifest
#   OUT/components.tsv      name, install location and package identifier of
#                           each payload folder, one line each (tab-separated)
#   OUT/distribution.xml    the installer's description of the product
#
# Each payload folder becomes a component package of its own, installed at its
# location: a payload rooted at "/" would carry entries for /Library and the
# browsers' own folders, and the installer would give them the payload's
# owner and mode.
set -euo pipefail
unset CDPATH
shopt -u patsub_replacement 2>/dev/null || true

readonly app_dir="/Library/Application Support/TandelCloudExtension"
readonly id_prefix="jp.tandel.TandelCloudExtension"
readonly host_name="jp.tandel.cloud_extension"

die() {
  echo "stage-payload.sh: $*" >&2
  exit 1
}

build=""
out=""
ids=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) [ $# -ge 2 ] || die "--build needs a value"; build=$2; shift 2 ;;
    --out) [ $# -ge 2 ] || die "--out needs a value"; out=$2; shift 2 ;;
    --extension-id) [ $# -ge 2 ] || die "--extension-id needs a value"; ids+=("$2"); shift 2 ;;
    *) die "unknown argument: $1" ;;
  esac
done
[ -n "$build" ] || die "--build is required"
[ -n "$out" ] || die "--out is required"
# The manifests name the extensions allowed to start the host; a package
# without one would install a host no extension may reach.
[ ${#ids[@]} -gt 0 ] || die "--extension-id is required"
[ -f "$build/cmake_install.cmake" ] || die "not a built tree: $build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || die "no project version in $build/CMakeCache.txt"

# The components: payload folder, where it is installed, package identifier.
# The manifest folders are the system-wide ones of register.sh --os darwin
# --system (Chrome, Chromium, Edge); Brave reads Chrome's.
components=(
  "programs|$app_dir|$id_prefix.programs"
  "chrome|/Library/Google/Chrome/NativeMessagingHosts|$id_prefix.manifest.chrome"
  "chromium|/Library/Application Support/Chromium/NativeMessagingHosts|$id_prefix.manifest.chromium"
  "edge|/Library/Microsoft/Edge/NativeMessagingHosts|$id_prefix.manifest.edge"
)

mkdir -p -- "$out"
out=$(cd -P -- "$out" >/dev/null && pwd)
for f in payload components.tsv distribution.xml; do
  [ ! -e "$out/$f" ] || die "$out/$f exists already; give an empty --out"
done
# Everything is made in a folder of its own and moved into --out only when
# complete: a failed run leaves nothing a packaging step could take.
work=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
stage="$work/stage"
mkdir -- "$stage"

# The install rules decide what the programs' folder holds; the package
# flattens their lib/ and share/ folders into the one folder the host,
# register.sh and the template share on macOS.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
programs="$stage/payload/programs"
mkdir -p -- "$programs"
for sub in lib/tandel-cloud-extension share/tandel-cloud-extension; do
  [ -d "$work/prefix/$sub" ] || die "the install rules put nothing into $sub"
  for f in "$work/prefix/$sub"/*; do
    name=$(basename -- "$f")
    [ -f "$f" ] || die "unexpected non-file in $sub: $name"
    [ ! -e "$programs/$name" ] || die "two installed files named $name"
    cp -- "$f" "$programs/$name"
    if [ -x "$f" ]; then chmod 0755 "$programs/$name"; else chmod 0644 "$programs/$name"; fi
  done
done
for name in TandelCloudExtension TandelCloudExtensionPrintHelper register.sh native-messaging-host.json.in; do
  [ -f "$programs/$name" ] || die "the install rules did not install $name"
done

# The manifest, written by the installed register.sh from the installed
# template, naming the host where the package puts it.
id_args=()
for id in "${ids[@]}"; do id_args+=(--extension-id "$id"); done
"$programs/register.sh" --manifest --host "$app_dir/TandelCloudExtension" "${id_args[@]}" \
  >"$work/manifest.json" || die "register.sh --manifest failed"

: >"$stage/components.tsv"
pkg_refs=""
choice_refs=""
for row in "${components[@]}"; do
  name=${row%%|*}
  rest=${row#*|}
  location=${rest%%|*}
  identifier=${rest#*|}
  if [ "$name" != programs ]; then
    mkdir -p -- "$stage/payload/$name"
    cp -- "$work/manifest.json" "$stage/payload/$name/$host_name.json"
    chmod 0644 "$stage/payload/$name/$host_name.json"
  fi
  # The folder itself is the component's root: the installer gives the
  # install location its owner (root:wheel) and this mode.
  chmod 0755 "$stage/payload/$name"
  printf '%s\t%s\t%s\n' "$name" "$location" "$identifier" >>"$stage/components.tsv"
  choice_refs+="    <pkg-ref id=\"$identifier\"/>"$'\n'
  pkg_refs+="  <pkg-ref id=\"$identifier\" version=\"$version\" onConclusion=\"none\">$name.pkg</pkg-ref>"$'\n'
done

# One choice, not offered for customising: the host without its manifests,
# or the reverse, is no working installation. Only the startup volume
# (enable_localSystem): the browsers read these folders there alone.
# hostArchitectures names both, so that Apple silicon Macs do not ask for
# Rosetta.
cat >"$stage/distribution.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<installer-gui-script minSpecVersion="2">
  <title>TandelCloudExtension $version</title>
  <options customize="never" require-scripts="false" hostArchitectures="arm64,x86_64"/>
  <domains enable_anywhere="false" enable_currentUserHome="false" enable_localSystem="true"/>
  <volume-check>
    <allowed-os-versions>
      <os-version min="12.0"/>
    </allowed-os-versions>
  </volume-check>
  <choices-outline>
    <line choice="$id_prefix"/>
  </choices-outline>
  <choice id="$id_prefix" visible="false" title="TandelCloudExtension">
$choice_refs  </choice>
$pkg_refs</installer-gui-script>
XML
mv -- "$stage/payload" "$stage/components.tsv" "$stage/distribution.xml" "$out/"
echo "Staged version $version in $out"
