#!/usr/bin/env bash
# The platform seam, kept: names only Linux has appear in the code only in
# Linux's own folders (src/platform/linux, tests/platform/linux,
# bench/linux). Everything else reaches the system through src/platform/*.h.
set -euo pipefail
cd "$(dirname "$0")/.."
pattern='inotify|eventfd|copy_file_range|fadvise|/proc/|st_mtim([^e]|$)|pipe2|gtk_|ibus_|cups'
if git grep -n -E "$pattern" -- src tests bench fuzz \
    ':!src/platform/linux' ':!tests/platform/linux' ':!bench/linux'; then
  echo "check_seam: Linux-only names outside the Linux folders (above)" >&2
  exit 1
fi
echo "check_seam: no Linux-only name outside the Linux folders"
