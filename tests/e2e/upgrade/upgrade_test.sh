#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main job end to end: the demo's namespace, device and package, an operator that presses
# Upgrade and waits, and then what the operator, the device and the trace log show.
set -euo pipefail
top="$1"
bin="$2"
work="$(mktemp -d)"
# Run records and kept logs go with the test, never to the user's own state directory.
export XDG_STATE_HOME="$work/state"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  echo "--- output"; cat "$work/out.txt"
  echo "--- trace log (last lines)"; tr -d '\r' <"$work/drive_c/temp/UpgradeLog.txt" 2>/dev/null | grep -v '^$' | tail -40
  exit 1
}

set +e
FLASHMOOR_DEMO_DIR="$work" FLASHMOOR_DEMO_BIN="$bin" "$top/scripts/demo-in-netns.sh" </dev/null >"$work/out.txt" 2>&1
code=$?
set -e
out="$work/out.txt"
[ "$code" = "0" ] || fail "exit code $code, expected 0 (the upgrade confirmed)"
grep -qF "Upgrade Firmware Successfully !" "$out" || fail "no success box"
grep -qF 'st_sw_ver = "USB_080902_REL9PB"' "$out" || fail "the device does not report the new firmware"
journal="$work/device.jsonl"
grep -q '"vxWorks.z"' "$journal" || fail "the image was not stored"
grep -q '"reboot"' "$journal" || fail "the device was not rebooted"
log="$work/drive_c/temp/UpgradeLog.txt"
grep -qF "Upgrade Complete" "$log" || fail "the trace log does not end the run as complete"
if grep -qF "tulipcat" "$log"; then fail "the device password is in the trace log"; fi
# Between runs the package rests under its stored names and nothing is left unpacked.
[ -f "$work/home/files" ] && [ -f "$work/home/e5" ] || fail "package files not at rest"
[ ! -e "$work/home/Firmware" ] || fail "the unpacked tree was left behind"
echo "upgrade: all checks passed"
