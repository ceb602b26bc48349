#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A whole upgrade of the simulated device by Flashmoor.exe under Wine (inside
# scripts/wine-env.sh):
#
#   upgrade_wine.sh REGISTRY_FIXTURE [HOME]
#
# The demo's network (this computer 192.168.1.11, the device 192.168.1.254) as the fixture
# describes it to the registry, the demo's package with the Windows extractor as its "e5",
# Upgrade pressed, the success box answered, and the dialog closed. Then the device must hold the
# new firmware. Flashmoor.exe runs from HOME, which the caller has filled with the tool and the
# demo's package (Flashmoor.exe, e5, files); without HOME, one is made from the build.
set -euo pipefail
fixture="$1"
home="${2:-}"
top="$(cd "$(dirname "$0")/../../.." && pwd)"
# shellcheck source=tests/windows/upgrade_common.sh
. "$top/tests/windows/upgrade_common.sh"

"$top/scripts/demo-network.sh"

"$FLASHMOOR_HOST_BIN/flashmoor-devsim" --address 192.168.1.254 --storage "$work/device" \
  --journal "$work/device.jsonl" --reboot-seconds 3 --firmware-version USB_080902_REL9 \
  >"$work/devsim.out" 2>&1 &
sim=$!
if [ -z "$home" ]; then
  home="$work/home"
  "$top/scripts/make-demo-package.sh" --bin "$FLASHMOOR_HOST_BIN" "$home" >/dev/null
  cp "$FLASHMOOR_BIN/arj32.exe" "$home/e5"  # the package's extractor, for Windows
  cp "$FLASHMOOR_BIN/Flashmoor.exe" "$home/"
fi
for f in Flashmoor.exe e5 files; do [ -f "$home/$f" ] || fail "no $f in $home"; done
cp "$FLASHMOOR_BIN/../tests/winprobe.exe" "$work/"
probe() { timeout 40 wine "$work/winprobe.exe" "$@"; }

timeout 60 wine reg import "$FLASHMOOR_FIXTURES/registry/$fixture" >/dev/null 2>&1
timeout 60 wineserver -w

cd "$home"
WINEDEBUG=-all wine Flashmoor.exe >"$work/program.out" 2>&1 &
program=$!
probe wait "Flashmoor V1.02u" 30000 || fail "no main dialog"
probe click "Flashmoor V1.02u" 1235
# The run ends with the completion box; every wait of the run itself is the program's.
probe wait Successfully 240000 || fail "no success box"
probe dump Successfully | tr -d '\r' | grep -qF "[Upgrade Firmware Successfully !]" ||
  fail "the success box says something else"
probe click Successfully 1
for _ in $(seq 600); do
  probe dump "Flashmoor V1.02u" | tr -d '\r' | grep -q '^8 Button 1 1 ' && break
  sleep 0.1
done
probe click "Flashmoor V1.02u" 8
code=0
for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && { kill "$program"; fail "the program did not end"; }
wait "$program" || code=$?
[ "$code" = 1 ] || fail "exit code $code, not 1"

log="$WINEPREFIX/drive_c/temp/UpgradeLog.txt"
grep -q '"vxWorks.z"' "$work/device.jsonl" || fail "the image was not stored"
grep -q '"reboot"' "$work/device.jsonl" || fail "the device was not rebooted"
grep -qF "Upgrade Complete" "$log" || fail "the trace log does not end the run as complete"
[ -f "$home/files" ] && [ -f "$home/e5" ] || fail "package files not at rest"
[ ! -e "$home/Firmware" ] || fail "the unpacked tree was left behind"
echo "upgrade under Wine: all checks passed"
