#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Benchmark, not a test: whole upgrade runs of the Linux tool against the simulated device, with
# real timers and pauses, each run inside a private network namespace of its own (made with
# scripts/in-netns.sh, the demo's network in it from scripts/demo-network.sh) with a state
# directory of its own, a few times per path; then the tool idle with its main dialog open. It
# prints one table, a row per path: the wall time against the time the path's design waits (a
# fixed table in scripts/lib/bench_run.py, checked against each run's trace) and the paced
# transfer give, the tool's CPU time (its rusage) over its wall time, its peak resident memory
# and the upload rate against the pacing bound of one 1420-byte chunk per 10 ms; and the tool's
# CPU time over the idle stretch. Results: docs/performance.md.
#
# Usage: scripts/bench-run.sh [--runs N] [--idle-seconds S] [--paths LIST] [--image-bytes N]
#                             [--reboot-seconds S] [--run-bound S] [--bin DIR] [--keep DIR]
#   --runs N           runs per path (default 3)
#   --idle-seconds S   the idle stretch (default 60; 0 leaves it out)
#   --paths LIST       among demo, reboot, interlude, upload (default all four)
#   --image-bytes N    the image of the "upload" path (default 3000000)
#   --reboot-seconds S how long the simulated device's reboot takes (default 3, as in the demo);
#                      past 14 s each reboot adds the tool's 5 s retries until it answers
#   --run-bound S      a run still going after S seconds is ended (default 300)
#   --bin DIR          the programs to run; without it the default preset (the demo's build) is
#                      built and used
#   --keep DIR         keep every run's files (journal, trace, outputs) under DIR
# The exit code is 1 when a run did not end with the device on the new firmware, or waited
# otherwise than its path's design (the differences are named on stderr).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-}" in
  -h|--help) sed -n '3,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
have_bin=0
for a in "$@"; do
  case "$a" in --bin|--bin=*) have_bin=1 ;; esac
done
if [ "$have_bin" = 0 ]; then
  cd "$top"
  cmake --preset default >/dev/null
  cmake --build --preset default --target flashmoor flashmoor-devsim flashmoor-mkpkg arj32 >/dev/null
fi
exec python3 -B "$top/scripts/lib/bench_run.py" "$@"
