# SPDX-License-Identifier: Apache-2.0
# Sourced by the Wine upgrade scripts (inside scripts/wine-env.sh): the work directory with the
# device's storage, the simulator stopped on every way out, and a failure that shows the end of
# the tool's trace log and of the simulator's output before it exits.
: "${FLASHMOOR_BIN:?}" "${FLASHMOOR_HOST_BIN:?}" "${FLASHMOOR_FIXTURES:?}" "${WINE_ENV_DIR:?}"
work="$WINE_ENV_DIR/work"
log="$WINEPREFIX/drive_c/temp/UpgradeLog.txt"
mkdir -p "$work/device"
sim=""
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null || true' EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- trace log (last lines)" >&2
  tr -d '\r' <"$log" 2>/dev/null | grep -v '^$' | tail -40 >&2
  echo "--- device" >&2
  tail -5 "$work/devsim.out" >&2 || true
  exit 1
}
