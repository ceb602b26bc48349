#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One Wine cell of the interop matrix (inside scripts/wine-env.sh, in the cell's own network
# namespace, where the device already runs behind the cell's link): Flashmoor.exe under Wine,
# driven by flashmoor-operator.exe pressing Upgrade and answering the boxes.
#
#   wine_cell.sh CELLDIR BOUND
#
# CELLDIR/home holds the package (files) as scripts/make-demo-package.sh made it; the Windows
# program and arj32.exe (as "e5") are put beside it. The operator's output goes to
# CELLDIR/out.txt and err.txt, its exit code to CELLDIR/code, the run's seconds to
# CELLDIR/elapsed (or "killed"), the trace log to CELLDIR/drive_c/temp/UpgradeLog.txt.
set -euo pipefail
: "${FLASHMOOR_BIN:?}" "${WINEPREFIX:?}"
dir="$1"
bound="$2"
top="$(cd "$(dirname "$0")/../.." && pwd)"
home="$dir/home"
cp "$FLASHMOOR_BIN/arj32.exe" "$home/e5"
cp "$FLASHMOOR_BIN/Flashmoor.exe" "$home/"
cp "$FLASHMOOR_BIN/../tests/flashmoor-operator.exe" "$dir/"
printf 'press Upgrade\nwait idle\n' >"$dir/script.txt"
timeout 60 wine reg import "$top/scripts/demo-network.reg" >/dev/null 2>&1
timeout 60 wineserver -w
# The operator gives up a little after the bound; the run is ended by force well after it.
limit=$((bound * 3 + 60))
start="$(date +%s.%N)"
set +e
(cd "$home" && exec timeout -k 10 "$limit" wine "$dir/flashmoor-operator.exe" \
  --operator-timeout="$((bound + 30))" "Z:$dir/script.txt" </dev/null >"$dir/out.txt" \
  2>"$dir/err.txt")
code=$?
set -e
end="$(date +%s.%N)"
echo "$code" >"$dir/code"
if [ "$code" = 124 ] || [ "$code" = 137 ]; then
  echo killed >"$dir/elapsed"
else
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' >"$dir/elapsed"
fi
mkdir -p "$dir/drive_c/temp"
cp "$WINEPREFIX/drive_c/temp/UpgradeLog.txt" "$dir/drive_c/temp/" 2>/dev/null || true
rm -f "$home/Flashmoor.exe"
