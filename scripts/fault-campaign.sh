#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The fault campaign: seeded random fault schedules for the simulated device against whole
# upgrade runs of the Linux tool, each run in a network namespace of its own, judged by four
# invariants (success if and only if the device runs the new version, an end within the bound the
# design's waits give, the home directory at rest, no secret in any output).
#
# Usage: scripts/fault-campaign.sh [--runs N] [--seed S] [--jobs J] [--keep DIR] [--seeds A,B,...]
#   --runs N     how many runs (default 20); run i has the seed S+i
#   --seed S     the first run's seed (default 1)
#   --jobs J     runs side by side (default 2)
#   --keep DIR   keep every run's files (journal, trace log, outputs) under DIR
#   --seeds LIST exactly these run seeds
# It prints a table (fault x outcome), every violating seed with the command that replays it
# alone, and as its last line "campaign: N runs, V violations"; the exit code is 1 when there
# were violations. Build the default preset first (build/default/bin).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-}" in
  -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | grep -v SPDX-License-Identifier | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
exec python3 -B "$top/scripts/lib/fault_campaign.py" "$@"
