#!/usr/bin/env bash
# Benchmark, not a test: whole upgrade runs of the Linux tool against the simulated device, with
# real timers and pauses, each run inside a private network namespace of its own (made with
# scripts/in-netns.sh, the demo's network in it from scripts/demo-network.sh), a few times per
# path; then the tool idle with its main dialog open. It prints one table, a row per path: the
# wall time against the time the design's fixed waits and the paced transfer give (the
# assumptions are written in scripts/lib/bench_run.py), the tool's CPU time over its wall time, its
# peak resident memory and the upload rate against the pacing bound of one 1420-byte chunk per
# 10 ms; and the tool's CPU time over the idle stretch. Results: docs/performance.md.
#
# Usage: scripts/bench-run.sh [--runs N] [--idle-seconds S] [--paths LIST] [--image-bytes N]
#                             [--reboot-seconds S] [--run-bound S] [--bin DIR] [--keep DIR]
#   --runs N           runs per path (default 3)
#   --idle-seconds S   the idle stretch (default 60; 0 leaves it out)
#   --paths LIST       among demo, reboot, interlude, upload (default all four)
#   --image-bytes N    the image of the "upload" path (default 3000000)
#   --reboot-seconds S how long the simulated device's reboot takes (default 3, as in the demo)
#   --run-bound S      a run still going after S seconds is ended (default 300)
#   --bin DIR          the programs to run; without it the default preset (the demo's build) is
#                      built and used
#   --keep DIR         keep every run's files (journal, trace, outputs) under DIR
# The exit code is 1 when a run did not end with the device on the new firmware.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-}" in
  -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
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
