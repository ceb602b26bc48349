#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/demo-in-netns.sh --windows under Xvfb (inside scripts/wine-env.sh): the demo's upgrade
# by Flashmoor.exe, its exit code 0 only with the device on the package's firmware, and a
# picture of each window that appeared, named after its caption and listed at the end.
set -euo pipefail
top="$(cd "$(dirname "$0")/../../.." && pwd)"
: "${FLASHMOOR_HOST_BIN:?}" "${WINE_ENV_DIR:?}" "${FLASHMOOR_DEMO_WINDOWS_BUILD:?}"
work="$WINE_ENV_DIR/demo"
shots="$WINE_ENV_DIR/shots"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; cat "$WINE_ENV_DIR/out.txt" >&2; exit 1; }

[ "$WINE_ENV_X" = xvfb ] || fail "the harness gave no Xvfb display ($WINE_ENV_X)"
code=0
FLASHMOOR_DEMO_DIR="$work" FLASHMOOR_DEMO_BIN="$FLASHMOOR_HOST_BIN" FLASHMOOR_DEMO_SHOTS="$shots" \
  timeout 240 "$top/scripts/demo-in-netns.sh" --windows </dev/null >"$WINE_ENV_DIR/out.txt" 2>&1 ||
  code=$?
[ "$code" = 0 ] || fail "the demo exited with $code"
grep -qF 'st_sw_ver = "USB_080902_REL9PB"' "$WINE_ENV_DIR/out.txt" || fail "the device's new version is not shown"
grep -qF 'Flashmoor.exe exited with 1' "$WINE_ENV_DIR/out.txt" || fail "Flashmoor.exe did not end with EXIT"
# The main dialog, then the success box, each photographed while it showed, and listed.
for name in 01-Flashmoor-V1.02u 02-Successfully; do
  shot="$shots/$name.png"
  grep -qxF "  $shot" "$WINE_ENV_DIR/out.txt" || fail "the demo does not list $shot"
  size="$(identify -format '%wx%h' "$shot" 2>/dev/null)" || fail "$shot is no picture"
  [ "${size%x*}" -ge 100 ] && [ "${size#*x}" -ge 50 ] || fail "$shot is only $size"
done
echo "demo under Wine: all checks passed"
