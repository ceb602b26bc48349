#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs of the Wine harness side by side: each gets an X server of its own, on a display number
# that no other run holds at the same time (X servers sharing a number share their compiled
# keymap file and their lock, and one of them then fails to start).
#
#   parallel_test.sh WINE_ENV_SCRIPT
set -euo pipefail
harness="$1"
runs=3
scratch="$(mktemp -d)"
pids=()
cleanup() {
  touch "$scratch/go"
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# Each run reports its display once its server answers, then stays until all have reported.
for i in $(seq "$runs"); do
  # shellcheck disable=SC2016  # expanded by the run's own shell
  env -u FLASHMOOR_IN_WINE_NS "$harness" -- bash -c '
    xdpyinfo >/dev/null 2>&1 && echo "$DISPLAY" >"$0.display"
    for _ in $(seq 600); do [ -e "$1" ] && exit 0; sleep 0.1; done
    exit 1' "$scratch/run$i" "$scratch/go" &
  pids+=($!)
done
for _ in $(seq 600); do
  [ "$(find "$scratch" -name '*.display' | wc -l)" -eq "$runs" ] && break
  sleep 0.1
done
touch "$scratch/go"
displays="$(cat "$scratch"/*.display 2>/dev/null | sort)"
shown="$(tr '\n' ' ' <<<"$displays")"
[ "$(wc -l <<<"$displays")" -eq "$runs" ] ||
  { echo "FAIL: not every run had a working display: $shown"; exit 1; }
[ "$(uniq <<<"$displays" | wc -l)" -eq "$runs" ] ||
  { echo "FAIL: runs at the same time shared a display: $shown"; exit 1; }
echo "PASS: $runs runs on displays $shown"
