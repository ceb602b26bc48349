# SPDX-License-Identifier: Apache-2.0
# Sourced by the packaging scripts after they set `top` and the default `build`: reads --build DIR
# and --out DIR (the build directory by default) from the caller's arguments, prints the caller's
# header comment for anything else, and reads settings from the build's CMake cache.
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="${2:?}"; shift 2 ;;
    --out) out="${2:?}"; shift 2 ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d' | grep -v SPDX-License-Identifier | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
[ -n "$out" ] || out="$build"

cache_setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" | head -1; }
