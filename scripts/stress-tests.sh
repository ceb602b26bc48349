#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the test suite several times in a row on a machine made busy on purpose: one CPU hog per
# core, and twice as many test programs at once as there are cores. Stops at the first failing
# run and names the tests that failed. Not part of CI; for finding waits that assume a quick
# machine.
#
#   scripts/stress-tests.sh [--preset NAME] [--runs N] [--jobs N] [--no-hog]
#
# The preset must be configured and built. Defaults: preset default, 5 runs, -j 2*nproc. The
# hogs end with the script (and after FLASHMOOR_HOG_SECONDS at the latest, default 7200).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=default
runs=5
cores="$(nproc)"
jobs=$((2 * cores))
hog=1
usage() {
  grep -m1 '^#   scripts/stress-tests.sh' "$0" | sed 's/^#   //'
  exit "${1:-2}"
}
while [ $# -gt 0 ]; do
  case "$1" in
    --preset) preset="${2:?}"; shift 2 ;;
    --preset=*) preset="${1#*=}"; shift ;;
    --runs) runs="${2:?}"; shift 2 ;;
    --runs=*) runs="${1#*=}"; shift ;;
    --jobs) jobs="${2:?}"; shift 2 ;;
    --jobs=*) jobs="${1#*=}"; shift ;;
    --no-hog) hog=0; shift ;;
    -h | --help) usage 0 ;;
    *) echo "unknown option: $1" >&2; usage ;;
  esac
done
case "$runs$jobs" in
  *[!0-9]*) echo "--runs and --jobs take a number" >&2; exit 2 ;;
esac

hog_pids=()
stop_hogs() {
  for pid in "${hog_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${hog_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  hog_pids=()
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM

if [ "$hog" = 1 ]; then
  for _ in $(seq "$cores"); do
    timeout "${FLASHMOOR_HOG_SECONDS:-7200}" yes >/dev/null &
    hog_pids+=("$!")
  done
  echo "=== $cores CPU hogs started ==="
fi

log_dir="build/stress"
mkdir -p "$log_dir"
for run in $(seq "$runs"); do
  log="$log_dir/run-$run.log"
  echo "=== run $run of $runs: ctest --preset $preset -j $jobs ==="
  start=$(date +%s)
  if ctest --preset "$preset" -j "$jobs" >"$log" 2>&1; then
    echo "run $run passed in $(($(date +%s) - start)) s"
    continue
  fi
  echo "run $run FAILED after $(($(date +%s) - start)) s; the failed tests:"
  sed -n '/The following tests FAILED:/,$p' "$log" | sed -n '2,$p' | grep -v '^Errors while' || true
  echo "whole output: $log"
  exit 1
done
echo "=== all $runs runs passed (-j $jobs$([ "$hog" = 1 ] && echo ", $cores hogs")) ==="
