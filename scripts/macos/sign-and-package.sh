#!/usr/bin/env bash
# Builds the universal Release and makes the installer package
# build-macos-release/TandelCloudExtension-<version>.pkg from it: both programs,
# register.sh and the manifest template in
# /Library/Application Support/TandelCloudExtension/, and the host manifest in
# the system-wide folders of Chrome, Chromium and Edge.
#
#   scripts/macos/sign-and-package.sh --extension-id ID [--extension-id ID ...]
#                                     [--build-dir DIR] [--out DIR]
#
#   --extension-id ID  an extension allowed to start the host; repeatable
#   --build-dir DIR    package a tree already built there (universal Release)
#                      instead of building build-macos-release/
#   --out DIR          where the package and its work folder go (default: the
#                      build folder)
#
# Signing and notarization come from the environment; without them the
# package is made unsigned, and the script says so on standard error:
#   TANDEL_SIGN_IDENTITY       "Developer ID Application: NAME (TEAM)": signs
#                              the programs (hardened runtime, timestamp)
#   TANDEL_INSTALLER_IDENTITY  "Developer ID Installer: NAME (TEAM)": signs the
#                              package (default: derived from the one above)
#   TANDEL_NOTARY_PROFILE      a notarytool keychain profile (made once with
#                              xcrun notarytool store-credentials): notarizes
#                              the signed package and staples the ticket to it
#   TANDEL_KEYCHAIN            the keychain holding the identities and the
#                              profile (default: the search list)
set -euo pipefail
unset CDPATH
shopt -u patsub_replacement 2>/dev/null || true
top=$(cd -P -- "$(dirname -- "$0")/../.." >/dev/null && pwd)

die() {
  echo "sign-and-package.sh: $*" >&2
  exit 1
}
warn() {
  echo "sign-and-package.sh: $*" >&2
}

ids=()
build=""
dest=""
while [ $# -gt 0 ]; do
  case "$1" in
    --extension-id) [ $# -ge 2 ] || die "--extension-id needs a value"; ids+=("$2"); shift 2 ;;
    --build-dir) [ $# -ge 2 ] || die "--build-dir needs a value"; build=$2; shift 2 ;;
    --out) [ $# -ge 2 ] || die "--out needs a value"; dest=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1" ;;
  esac
done
[ "$(uname -s)" = Darwin ] || die "pkgbuild, productbuild and codesign exist only on macOS"
[ ${#ids[@]} -gt 0 ] || die "--extension-id is required: the manifests name the extensions allowed to start the host"

sign_id=${TANDEL_SIGN_IDENTITY:-}
installer_id=${TANDEL_INSTALLER_IDENTITY:-}
notary_profile=${TANDEL_NOTARY_PROFILE:-}
keychain=${TANDEL_KEYCHAIN:-}
if [ -n "$sign_id" ] && [ -z "$installer_id" ]; then
  case "$sign_id" in
    "Developer ID Application: "*) installer_id="Developer ID Installer: ${sign_id#Developer ID Application: }" ;;
    *) die "TANDEL_SIGN_IDENTITY is not a \"Developer ID Application: …\" name; set TANDEL_INSTALLER_IDENTITY too" ;;
  esac
fi
keychain_args=()
[ -z "$keychain" ] || keychain_args=(--keychain "$keychain")

if [ -z "$build" ]; then
  build="$top/build-macos-release"
  generator=()
  if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  cmake -S "$top" -B "$build" ${generator[@]+"${generator[@]}"} -DCMAKE_BUILD_TYPE=Release \
    -DTANDEL_BUILD_TESTS=OFF -DTANDEL_BUILD_BENCH=OFF
  cmake --build "$build"
fi
build=$(cd -P -- "$build" >/dev/null && pwd) || die "--build-dir: no such folder"
[ -n "$dest" ] || dest=$build
mkdir -p -- "$dest"
dest=$(cd -P -- "$dest" >/dev/null && pwd)
out="$dest/macos-package"
rm -rf -- "$out"

id_args=()
for id in "${ids[@]}"; do id_args+=(--extension-id "$id"); done
"$top/packaging/macos/stage-payload.sh" --build "$build" --out "$out" "${id_args[@]}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
programs="$out/payload/programs"

# The Mach-O files among the programs: the two executables and whatever the
# install rules add; scripts and the template are not signed.
machos=()
for f in "$programs"/*; do
  case "$(file -b -- "$f")" in
    Mach-O*) machos+=("$f") ;;
  esac
done
[ ${#machos[@]} -ge 2 ] || die "fewer than two Mach-O programs in the package"
# The browser on an Intel Mac would exec a missing slice and fail to start the host.
for f in "${machos[@]}"; do
  archs=" $(lipo -archs "$f") "
  for arch in arm64 x86_64; do
    case "$archs" in
      *" $arch "*) ;;
      *) die "$(basename -- "$f") is not universal (has:$archs); build with the default CMAKE_OSX_ARCHITECTURES" ;;
    esac
  done
done

if [ -n "$sign_id" ]; then
  # Hardened runtime and a secure timestamp: notarization refuses either
  # missing. The identifier comes from each program's embedded Info.plist.
  for f in "${machos[@]}"; do
    codesign --force --options runtime --timestamp ${keychain_args[@]+"${keychain_args[@]}"} \
      --sign "$sign_id" "$f"
    codesign --verify --strict --verbose=2 "$f"
  done
else
  warn "TANDEL_SIGN_IDENTITY is not set: the programs keep the linker's ad-hoc signature and the package is UNSIGNED; Gatekeeper refuses it once downloaded (install it with sudo installer -pkg … -target / on a test Mac only)"
fi

pkgs="$out/components"
mkdir -p -- "$pkgs"
while IFS="$(printf '\t')" read -r name location identifier; do
  pkgbuild --root "$out/payload/$name" --install-location "$location" --identifier "$identifier" \
    --version "$version" --ownership recommended "$pkgs/$name.pkg" </dev/null
done <"$out/components.tsv"

pkg="$dest/TandelCloudExtension-$version.pkg"
rm -f -- "$pkg"
if [ -n "$installer_id" ]; then
  productbuild --distribution "$out/distribution.xml" --package-path "$pkgs" \
    --sign "$installer_id" --timestamp ${keychain_args[@]+"${keychain_args[@]}"} "$pkg"
  pkgutil --check-signature "$pkg"
else
  productbuild --distribution "$out/distribution.xml" --package-path "$pkgs" "$pkg"
fi

if [ -z "$installer_id" ]; then
  [ -z "$notary_profile" ] || warn "TANDEL_NOTARY_PROFILE is ignored: only a signed package can be notarized"
  echo "Made $pkg (unsigned, not notarized)"
  exit 0
fi
if [ -z "$notary_profile" ]; then
  warn "TANDEL_NOTARY_PROFILE is not set: the package is signed but NOT notarized; Gatekeeper refuses it once downloaded"
  echo "Made $pkg (signed, not notarized)"
  exit 0
fi

# notarytool ends with status 0 also when the service found the package
# Invalid; the status in its JSON answer decides.
answer="$out/notarization.json"
xcrun notarytool submit "$pkg" --keychain-profile "$notary_profile" \
  ${keychain_args[@]+"${keychain_args[@]}"} --wait --output-format json >"$answer" ||
  die "notarytool submit failed: $(cat "$answer" 2>/dev/null)"
# A string member of the answer: plutil reads JSON; sed where plutil's "raw"
# output is missing.
member() {
  plutil -extract "$1" raw -o - "$answer" 2>/dev/null ||
    sed -n "s/.*\"$1\" *: *\"\([^\"]*\)\".*/\1/p" "$answer"
}
status=$(member status)
if [ "$status" != Accepted ]; then
  submission=$(member id)
  if [ -n "$submission" ]; then
    xcrun notarytool log "$submission" --keychain-profile "$notary_profile" \
      ${keychain_args[@]+"${keychain_args[@]}"} >&2 || true
  fi
  die "notarization ended with status '${status:-unknown}' (answer: $(cat "$answer"))"
fi
# The ticket inside the package, so that Gatekeeper need not ask Apple on a
# Mac without network.
xcrun stapler staple "$pkg"
xcrun stapler validate "$pkg"
spctl --assess --type install --verbose=2 "$pkg"
echo "Made $pkg (signed, notarized, ticket stapled)"
