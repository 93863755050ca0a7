#!/usr/bin/env bash
# Makes the host known to the Chromium-family browsers: writes the
# native-messaging host manifest into the manifest folder of every browser
# found, or removes it again.
#
#   register.sh --extension-id ID [--extension-id ID ...] [--host PATH]
#               [--system] [--browser-dir DIR ...]
#   register.sh --uninstall [--system] [--browser-dir DIR ...]
#
#   --extension-id ID  an extension allowed to start the host (32 letters a-p);
#                      required when registering, repeatable
#   --host PATH        the installed host program (default: the
#                      TandelCloudExtension beside this script)
#   --system           the system-wide folders instead of the current user's
#   --browser-dir DIR  only DIR/NativeMessagingHosts (another Chromium-family
#                      browser, or a profile started with --user-data-dir);
#                      repeatable
#   --uninstall        remove the manifest from every known folder
#   --root DIR         prefix for the system-wide folders (staging, tests)
#   --os linux|darwin  which system's folders to use (default: this one)
#
# A browser counts as found when its configuration folder exists (user level)
# or when that folder or its install folder exists (system level). Registering again
# replaces the manifest, so a moved host is picked up.
set -euo pipefail

readonly host_name="jp.tandel.cloud_extension"
readonly description="TandelCloudExtension native-messaging host"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

die() {
  echo "register.sh: $*" >&2
  exit 1
}

usage() {
  local code=${1:-2}
  sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "${BASH_SOURCE[0]}" >&2
  exit "$code"
}

ids=()
dirs=()
host=""
system=0
uninstall=0
root=""
os=""
need_value() { [ $# -ge 2 ] || die "$1 needs a value"; }
while [ $# -gt 0 ]; do
  case "$1" in
    --extension-id) need_value "$@"; ids+=("$2"); shift 2 ;;
    --extension-id=*) ids+=("${1#*=}"); shift ;;
    --host) need_value "$@"; host=$2; shift 2 ;;
    --host=*) host=${1#*=}; shift ;;
    --browser-dir) need_value "$@"; dirs+=("$2"); shift 2 ;;
    --browser-dir=*) dirs+=("${1#*=}"); shift ;;
    --root) need_value "$@"; root=$2; shift 2 ;;
    --root=*) root=${1#*=}; shift ;;
    --os) need_value "$@"; os=$2; shift 2 ;;
    --os=*) os=${1#*=}; shift ;;
    --system) system=1; shift ;;
    --uninstall) uninstall=1; shift ;;
    -h | --help) usage 0 ;;
    *) echo "register.sh: unknown argument: $1" >&2; usage ;;
  esac
done

if [ -z "$os" ]; then
  case "$(uname -s)" in
    Darwin) os=darwin ;;
    *) os=linux ;;
  esac
fi
[ "$os" = linux ] || [ "$os" = darwin ] || die "--os must be linux or darwin"

# The manifest folders: one row per browser, "folder|install folder ...".
# A row's folder is where the browser reads host manifests; the install
# folders are where its package puts the program (system level).
rows=()
if [ ${#dirs[@]} -gt 0 ]; then
  for d in "${dirs[@]}"; do
    [ $uninstall -eq 1 ] || [ -d "$d" ] || die "--browser-dir: no such folder: $d"
    rows+=("$d/NativeMessagingHosts|")
  done
elif [ "$os" = linux ] && [ $system -eq 0 ]; then
  [ -n "${HOME:-}" ] || die "HOME is not set"
  config=${XDG_CONFIG_HOME:-$HOME/.config}
  for b in google-chrome chromium BraveSoftware/Brave-Browser microsoft-edge vivaldi; do
    rows+=("$config/$b/NativeMessagingHosts|")
  done
elif [ "$os" = linux ]; then
  rows+=("$root/etc/opt/chrome/native-messaging-hosts|/opt/google/chrome")
  rows+=("$root/etc/chromium/native-messaging-hosts|/usr/lib/chromium /usr/lib/chromium-browser")
  rows+=("$root/etc/opt/edge/native-messaging-hosts|/opt/microsoft/msedge")
  rows+=("$root/etc/opt/vivaldi/native-messaging-hosts|/opt/vivaldi")
elif [ $system -eq 0 ]; then
  # Brave on macOS reads Chrome's folder.
  [ -n "${HOME:-}" ] || die "HOME is not set"
  support="$HOME/Library/Application Support"
  for b in "Google/Chrome" "Chromium" "Microsoft Edge" "Vivaldi"; do
    rows+=("$support/$b/NativeMessagingHosts|")
  done
else
  rows+=("$root/Library/Google/Chrome/NativeMessagingHosts|/Applications/Google Chrome.app")
  rows+=("$root/Library/Application Support/Chromium/NativeMessagingHosts|/Applications/Chromium.app")
  rows+=("$root/Library/Microsoft/Edge/NativeMessagingHosts|/Applications/Microsoft Edge.app")
fi

# Whether the browser of a row is there: its folder, or (system level) one of
# its install folders.
found() {
  local folder=${1%%|*} installs=${1#*|} p
  [ ${#dirs[@]} -gt 0 ] && return 0
  [ -d "$(dirname "$folder")" ] && return 0
  [ $system -eq 1 ] || return 1
  while [ -n "$installs" ]; do
    p=${installs%% /*}
    [ -d "$root$p" ] && return 0
    [ "$p" = "$installs" ] && break
    installs=${installs#"$p" }
  done
  return 1
}

if [ $uninstall -eq 1 ]; then
  removed=0
  for row in "${rows[@]}"; do
    f="${row%%|*}/$host_name.json"
    if [ -e "$f" ] || [ -L "$f" ]; then
      rm -f -- "$f" || die "cannot remove $f"
      echo "Removed $f"
      removed=$((removed + 1))
    fi
  done
  [ $removed -gt 0 ] || echo "No manifest of $host_name was registered."
  exit 0
fi

[ ${#ids[@]} -gt 0 ] || die "--extension-id is required"
origins=""
for id in "${ids[@]}"; do
  [[ "$id" =~ ^[a-p]{32}$ ]] || die "not an extension id (32 letters a-p): $id"
  case "$origins" in *"chrome-extension://$id/"*) continue ;; esac
  origins+="${origins:+, }\"chrome-extension://$id/\""
done

if [ -z "$host" ]; then
  host="$here/TandelCloudExtension"
  [ -x "$host" ] || die "--host is required (no TandelCloudExtension beside this script)"
fi
[ -f "$host" ] && [ -x "$host" ] || die "not an executable program: $host"
case "$host" in
  /*) ;;
  *) host="$(cd "$(dirname "$host")" && pwd)/$(basename "$host")" ;;
esac
[[ "$host" != *[[:cntrl:]]* ]] || die "the host path holds control characters"
json_path=${host//\\/\\\\}
json_path=${json_path//\"/\\\"}

template=""
for t in "$here/../packaging/native-messaging-host.json.in" \
  "$here/../../share/tandel-cloud-extension/native-messaging-host.json.in"; do
  if [ -f "$t" ]; then
    template=$t
    break
  fi
done
[ -n "$template" ] || die "manifest template native-messaging-host.json.in not found"

# Replaced literally: with the replacement quoted and bash 5.2's "&" (the
# matched text) switched off, no character of the path means anything here.
shopt -u patsub_replacement 2>/dev/null || true
manifest=$(<"$template")
manifest=${manifest//@NAME@/"$host_name"}
manifest=${manifest//@DESCRIPTION@/"$description"}
manifest=${manifest//@ORIGINS@/"$origins"}
manifest=${manifest//@PATH@/"$json_path"}

written=0
for row in "${rows[@]}"; do
  found "$row" || continue
  folder=${row%%|*}
  mkdir -p -- "$folder" || die "cannot create $folder"
  tmp=$(mktemp "$folder/.$host_name.XXXXXX") || die "cannot write into $folder"
  printf '%s\n' "$manifest" >"$tmp" && chmod 0644 "$tmp" && mv -f -- "$tmp" "$folder/$host_name.json" ||
    {
      rm -f -- "$tmp"
      die "cannot write $folder/$host_name.json"
    }
  echo "Registered $folder/$host_name.json"
  written=$((written + 1))
done
if [ $written -eq 0 ]; then
  die "no browser found; start the browser once, or name its folder with --browser-dir"
fi
