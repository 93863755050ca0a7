#!/usr/bin/env bash
# Makes the host known to the Chromium-family browsers: writes the
# native-messaging host manifest into the manifest folder of every browser
# found, removes it again, or checks what the browsers will find.
#
#   register.sh --extension-id ID [--extension-id ID ...] [--host PATH]
#               [--system] [--browser-dir DIR ...]
#   register.sh --uninstall [--system] [--host PATH] [--browser-dir DIR ...]
#   register.sh --check [--extension-id ID ...] [--browser-dir DIR ...]
#   register.sh --manifest --host PATH --extension-id ID [--extension-id ID ...]
#
#   --extension-id ID  an extension allowed to start the host (32 letters a-p);
#                      required when registering, repeatable
#   --host PATH        the installed host program (default: the
#                      TandelCloudExtension beside this script); with
#                      --uninstall, only manifests naming this program go
#   --system           the system-wide folders instead of the current user's
#   --browser-dir DIR  only DIR/NativeMessagingHosts (another Chromium-family
#                      browser, or a profile started with --user-data-dir);
#                      repeatable
#   --uninstall        remove the manifest from every known folder
#   --check            show, for every folder of both levels, what the browser
#                      will find, start the host as the browser does and ask
#                      its version; writes nothing; status 1 on any problem
#   --timeout SEC      how long --check waits for the host's reply (default 10)
#   --manifest         print the manifest for --host to standard output and
#                      write nothing; the host need not exist yet (packaging
#                      writes the manifests before the programs are installed)
#   --root DIR         where the system lies (staging, tests): prefixes the
#                      system-wide folders and the browsers' install paths
#   --os linux|darwin  which system's folders to use (default: this one)
#
# A browser counts as found when its configuration folder exists or its
# program is installed (on PATH or at its usual install path), even if it
# never ran. Registering again replaces the manifest, so a moved host is
# picked up. Status 3: no browser found (nothing written).
set -euo pipefail
unset CDPATH
# Every pattern substitution below replaces literally: bash 5.2 would read "&"
# in a replacement as the matched text, and "\" before it as an escape. Off
# before the first one; bash before 5.2 (macOS ships 3.2) has no such option.
shopt -u patsub_replacement 2>/dev/null || true

readonly host_name="jp.tandel.cloud_extension"
readonly description="TandelCloudExtension native-messaging host"
here=$(cd -P -- "$(dirname -- "${BASH_SOURCE[0]}")" >/dev/null && pwd)

die() {
  echo "register.sh: $*" >&2
  exit 1
}

# The comment block above, without its markers; a loop rather than sed, whose
# BSD flavour reads the one-liner differently.
usage() {
  local code=${1:-2} line
  while IFS= read -r line; do
    case "$line" in
      '#!'*) ;;
      'set -euo'*) break ;;
      '#'*)
        line=${line#\#}
        printf '%s\n' "${line# }" >&2
        ;;
    esac
  done <"${BASH_SOURCE[0]}"
  exit "$code"
}

ids=()
dirs=()
host=""
system=0
uninstall=0
check=0
print_manifest=0
timeout=10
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
    --timeout) need_value "$@"; timeout=$2; shift 2 ;;
    --timeout=*) timeout=${1#*=}; shift ;;
    --system) system=1; shift ;;
    --uninstall) uninstall=1; shift ;;
    --check) check=1; shift ;;
    --manifest) print_manifest=1; shift ;;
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
if [ -n "$root" ]; then
  root=$(cd -P -- "$root" >/dev/null 2>&1 && pwd) || die "--root: no such folder"
fi

# A path the browser cannot read from its manifest is refused before anything
# is written: JSON needs UTF-8.
valid_utf8() {
  if command -v iconv >/dev/null 2>&1; then
    printf '%s' "$1" | LC_ALL=C iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1
  fi
}

# "uid mode" of a file, following links (GNU stat, then BSD stat).
owner_mode() {
  stat -L -c '%u %a' -- "$1" 2>/dev/null || stat -L -f '%u %Lp' -- "$1" 2>/dev/null
}

owner_name() {
  # shellcheck disable=SC2012 # the owner's name, portable across stat flavours
  ls -ld -- "$1" | awk '{print $3}'
}

# The browsers, one row each: the folder the browser reads host manifests
# from (folders) and what shows that the browser is installed (programs:
# newline-separated; a bare name is looked up on PATH, an absolute path
# under the root).
folders=()
programs=()
levels=()
browsers=()
add_row() {
  folders+=("$1")
  programs+=("$2")
  levels+=("$3")
  browsers+=("$4")
}
nl=$'\n'
linux_chrome="google-chrome${nl}google-chrome-stable${nl}/opt/google/chrome"
linux_chromium="chromium${nl}chromium-browser${nl}/usr/lib/chromium${nl}/usr/lib/chromium-browser"
linux_brave="brave-browser${nl}brave-browser-stable${nl}/opt/brave.com/brave"
linux_edge="microsoft-edge${nl}microsoft-edge-stable${nl}/opt/microsoft/msedge"
linux_vivaldi="vivaldi${nl}vivaldi-stable${nl}/opt/vivaldi"
# Brave on macOS reads Chrome's folders.
mac_chrome="/Applications/Google Chrome.app${nl}/Applications/Brave Browser.app"
mac_chromium="/Applications/Chromium.app"
mac_edge="/Applications/Microsoft Edge.app"
mac_vivaldi="/Applications/Vivaldi.app"

user_rows() {
  [ -n "${HOME:-}" ] || die "HOME is not set"
  if [ "$os" = linux ]; then
    local config=${XDG_CONFIG_HOME:-$HOME/.config}
    add_row "$config/google-chrome/NativeMessagingHosts" "$linux_chrome" user chrome
    add_row "$config/chromium/NativeMessagingHosts" "$linux_chromium" user chromium
    add_row "$config/BraveSoftware/Brave-Browser/NativeMessagingHosts" "$linux_brave" user brave
    add_row "$config/microsoft-edge/NativeMessagingHosts" "$linux_edge" user edge
    add_row "$config/vivaldi/NativeMessagingHosts" "$linux_vivaldi" user vivaldi
  else
    local support="$HOME/Library/Application Support"
    add_row "$support/Google/Chrome/NativeMessagingHosts" "$mac_chrome" user chrome
    add_row "$support/Chromium/NativeMessagingHosts" "$mac_chromium" user chromium
    add_row "$support/Microsoft Edge/NativeMessagingHosts" "$mac_edge" user edge
    add_row "$support/Vivaldi/NativeMessagingHosts" "$mac_vivaldi" user vivaldi
  fi
}

system_rows() {
  if [ "$os" = linux ]; then
    add_row "$root/etc/opt/chrome/native-messaging-hosts" "$linux_chrome" system chrome
    add_row "$root/etc/chromium/native-messaging-hosts" "$linux_chromium" system chromium
    add_row "$root/etc/opt/edge/native-messaging-hosts" "$linux_edge" system edge
    add_row "$root/etc/opt/vivaldi/native-messaging-hosts" "$linux_vivaldi" system vivaldi
  else
    add_row "$root/Library/Google/Chrome/NativeMessagingHosts" "$mac_chrome" system chrome
    add_row "$root/Library/Application Support/Chromium/NativeMessagingHosts" "$mac_chromium" system chromium
    add_row "$root/Library/Microsoft/Edge/NativeMessagingHosts" "$mac_edge" system edge
  fi
}

if [ $print_manifest -eq 1 ]; then
  # The manifest reads the same at both levels; where it goes is the caller's.
  if [ $uninstall -eq 1 ] || [ $check -eq 1 ] || [ $system -eq 1 ]; then
    die "--manifest goes with none of --uninstall, --check and --system"
  fi
  [ -n "$host" ] || die "--manifest needs --host (where the host will be installed)"
elif [ ${#dirs[@]} -gt 0 ]; then
  for d in "${dirs[@]}"; do
    [ $uninstall -eq 1 ] || [ -d "$d" ] || die "--browser-dir: no such folder: $d"
    add_row "$d/NativeMessagingHosts" "" given "$d"
  done
elif [ $check -eq 1 ]; then
  user_rows
  system_rows
elif [ $system -eq 1 ]; then
  system_rows
else
  user_rows
fi

# Whether a program is installed: a bare name on PATH (under a --root only in
# the root's own bin folders), an absolute path under the root.
program_present() {
  local p=$1 d
  case "$p" in
    /*) [ -e "$root$p" ] ;;
    *)
      if [ -n "$root" ]; then
        for d in /usr/local/bin /usr/bin /bin /snap/bin; do
          [ -x "$root$d/$p" ] && return 0
        done
        return 1
      fi
      command -v -- "$p" >/dev/null 2>&1
      ;;
  esac
}

# Whether the browser of row $1 is there: its folder, or its program.
found() {
  local i=$1 p
  [ "${levels[$i]}" = given ] && return 0
  [ -d "$(dirname -- "${folders[$i]}")" ] && return 0
  while IFS= read -r p; do
    [ -n "$p" ] && program_present "$p" && return 0
  done <<EOF
${programs[$i]}
EOF
  return 1
}

if [ $check -eq 1 ]; then
  checker="$here/register_check.py"
  [ -f "$checker" ] || die "register_check.py not found beside this script"
  command -v python3 >/dev/null 2>&1 || die "--check needs python3 (apt-get install python3)"
  check_args=(--name "$host_name" --timeout "$timeout" --register "$here/register.sh")
  for id in ${ids[@]+"${ids[@]}"}; do check_args+=(--extension-id "$id"); done
  i=0
  while [ $i -lt ${#folders[@]} ]; do
    present=no
    if found $i; then present=yes; fi
    check_args+=(--folder "${levels[$i]}" "${browsers[$i]}" "$present" "${folders[$i]}")
    i=$((i + 1))
  done
  exec python3 -B "$checker" "${check_args[@]}"
fi

# The manifest's "path" as it is written, for comparing with what is there.
json_escape() {
  local s=${1//\\/\\\\}
  printf '%s' "${s//\"/\\\"}"
}

# The folder a manifest left empty goes too, and the browser folder above it
# when that held nothing else (as made for a browser that never ran).
remove_empty_folders() {
  local folder=$1
  rmdir -- "$folder" 2>/dev/null || return 0
  [ "${2:-}" = given ] || rmdir -- "$(dirname -- "$folder")" 2>/dev/null || true
}

if [ $uninstall -eq 1 ]; then
  wanted=""
  if [ -n "$host" ]; then
    case "$host" in
      /*) ;;
      *) host="$(cd -P -- "$(dirname -- "$host")" >/dev/null 2>&1 && pwd)/$(basename -- "$host")" ;;
    esac
    wanted="\"path\": \"$(json_escape "$host")\""
  fi
  removed=0
  i=0
  while [ $i -lt ${#folders[@]} ]; do
    f="${folders[$i]}/$host_name.json"
    if [ -e "$f" ] || [ -L "$f" ]; then
      if [ -z "$wanted" ] || grep -qF -- "$wanted" "$f" 2>/dev/null; then
        rm -f -- "$f" || die "cannot remove $f"
        echo "Removed $f"
        removed=$((removed + 1))
        remove_empty_folders "${folders[$i]}" "${levels[$i]}"
      fi
    fi
    i=$((i + 1))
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
if [ $print_manifest -eq 1 ]; then
  case "$host" in
    /*) ;;
    *) die "--manifest needs an absolute --host: the browser starts the host by that path" ;;
  esac
else
  if [ ! -f "$host" ] || [ ! -x "$host" ]; then die "not an executable program: $host"; fi
  case "$host" in
    /*) ;;
    *) host="$(cd -P -- "$(dirname -- "$host")" >/dev/null && pwd)/$(basename -- "$host")" ;;
  esac
fi
[[ "$host" != *[[:cntrl:]]* ]] || die "the host path holds control characters"
valid_utf8 "$host" || die "the host path is not valid UTF-8 (the browser cannot read such a manifest); install into a folder whose name is UTF-8: $host"
json_path=$(json_escape "$host")

# Who may change the host decides who runs code in every browser that starts
# it. At system level that must be root alone: the host, its folder and every
# folder above it owned by root (by the owner of --root when staging),
# writable by no one else, and open for every user to start.
if [ $system -eq 1 ]; then
  trusted_uid=0
  if [ -n "$root" ]; then trusted_uid=$(owner_mode "$root" | awk '{print $1}'); fi
  p=$host
  while :; do
    read -r uid mode <<EOF
$(owner_mode "$p")
EOF
    [ -n "${mode:-}" ] || die "cannot read the owner of $p"
    if [ "$uid" != 0 ] && [ "$uid" != "$trusted_uid" ]; then
      die "refused: $p belongs to $(owner_name "$p"), not root; system-wide registration needs a host that only root can replace (install into /usr/local or use the package's /usr/lib/tandel-cloud-extension)"
    fi
    if [ $((8#$mode & 8#022)) -ne 0 ]; then
      die "refused: $p is writable by others (mode $mode); run chmod go-w on it, or install into /usr/local"
    fi
    if [ $((8#$mode & 8#001)) -eq 0 ]; then
      die "refused: other users cannot reach $p (mode $mode), so their browsers cannot start the host; install into /usr/local"
    fi
    [ "$p" = / ] || [ "$p" = "$root" ] && break
    p=$(dirname -- "$p")
  done
  # Folders other users' browsers can read, whatever the caller's umask.
  umask 022
fi

# Run as root on another user's profile, every folder made here would belong
# to root and the user could no longer change or remove it.
refuse_foreign_profile() {
  local p=$1
  while [ ! -e "$p" ]; do p=$(dirname -- "$p"); done
  local uid
  uid=$(owner_mode "$p" | awk '{print $1}')
  if [ "$uid" != "$(id -u)" ]; then
    die "refused: $p belongs to $(owner_name "$p"); run this as $(owner_name "$p") (without sudo), or use --system"
  fi
}

# The source tree, the Debian and prefix layout (lib/ and share/), and the
# macOS package's one folder holding everything.
template=""
for t in "$here/../packaging/native-messaging-host.json.in" \
  "$here/../../share/tandel-cloud-extension/native-messaging-host.json.in" \
  "$here/native-messaging-host.json.in"; do
  if [ -f "$t" ]; then
    template=$t
    break
  fi
done
[ -n "$template" ] || die "manifest template native-messaging-host.json.in not found"

# Replaced literally: with the replacement quoted and bash 5.2's "&" (the
# matched text) switched off at the top, no character of the path means
# anything here.
manifest=$(<"$template")
manifest=${manifest//@NAME@/"$host_name"}
manifest=${manifest//@DESCRIPTION@/"$description"}
manifest=${manifest//@ORIGINS@/"$origins"}
manifest=${manifest//@PATH@/"$json_path"}
if [ $print_manifest -eq 1 ]; then
  printf '%s\n' "$manifest"
  exit 0
fi

targets=()
i=0
while [ $i -lt ${#folders[@]} ]; do
  if found $i; then
    targets+=("${folders[$i]}")
    if [ $system -eq 0 ] && [ "$(id -u)" -eq 0 ]; then refuse_foreign_profile "${folders[$i]}"; fi
  fi
  i=$((i + 1))
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "register.sh: no browser found (no browser folder, no browser program); install the browser and run this again, or name its folder with --browser-dir" >&2
  exit 3
fi

for folder in "${targets[@]}"; do
  mkdir -p -- "$folder" || die "cannot create $folder"
  [ $system -eq 0 ] || chmod 0755 "$folder" || die "cannot set the mode of $folder"
  tmp=$(mktemp "$folder/.$host_name.XXXXXX") || die "cannot write into $folder"
  if ! { printf '%s\n' "$manifest" >"$tmp" && chmod 0644 "$tmp" && mv -f -- "$tmp" "$folder/$host_name.json"; }; then
    rm -f -- "$tmp"
    die "cannot write $folder/$host_name.json"
  fi
  echo "Registered $folder/$host_name.json"
done
