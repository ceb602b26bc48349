#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One operator scenario played by the Linux program alone, inside the private network namespace
# that scripts/in-netns.sh made: the network, package, device and operator script the scenario
# file describes (tests/windows/operator/scenario_wine.sh documents its settings), then the exit
# code, the lines the operator prints, the home directory at rest, and the device's journal
# against the expected one beside the scenario (NAME.journal, as journal.sh renders it):
#
#   play_scenario.sh TOP BIN SCENARIO_FILE
#
# The tool's pauses and timers are shortened (--test-pause-divisor, --test-timer-divisor) and the
# device reboots in half a second: the journal is the same as at the design's pace, only sooner.
# A scenario that starts the device again (restart_after) keeps the design's pace, as under Wine:
# the restart races the tool's next run, which the full pauses leave seconds behind it.
#
# FLASHMOOR_SCENARIO_RECORD=1 writes the journal the run produced to the expected file instead
# of comparing it (for a new scenario; read what it wrote before committing it).
# FLASHMOOR_SCENARIO_KEEP=DIR keeps what a failed run left in DIR/NAME, for a closer look.
set -euo pipefail
top="$1"
bin="$2"
scenario="$3"
here="$(cd "$(dirname "$0")" && pwd)"
[ "${FLASHMOOR_IN_NETNS:-}" = "1" ] || { echo "a scenario runs only inside a private network namespace" >&2; exit 1; }

about=""
devsim=()
package=()
script=""
timeout=""
code=1
expect=()
restart_after=""
devsim_after=()
network=""
# shellcheck source=/dev/null
. "$scenario"
name="$(basename "$scenario" .scenario)"
expected="${scenario%.scenario}.journal"

work="$(mktemp -d)"
export XDG_STATE_HOME="$work/state"  # run records and kept logs stay with the test
keeper=""
sim=""
cleanup() {
  if [ -n "$keeper" ]; then kill "$keeper" 2>/dev/null || true; fi
  if [ -f "$work/devsim.pid" ]; then kill "$(cat "$work/devsim.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAIL ($name): $*" >&2
  failed=1
}

pace=(--test-pause-divisor=100 --test-timer-divisor=4)
reboot=0.5
if [ -n "$restart_after" ]; then
  pace=()
  reboot=2
fi

"$top/scripts/demo-network.sh"
if [ -n "$network" ]; then eval "$network"; fi

# The device, started again (flash and journal kept) once the journal holds restart_after after
# the fault point, when the scenario asks for that.
starts=0
start_device() {
  "$bin/flashmoor-devsim" --address 192.168.1.254 --storage "$work/device" \
    --journal "$work/device.jsonl" --reboot-seconds "$reboot" "$@" >>"$work/devsim.out" 2>&1 &
  sim=$!
  echo "$sim" >"$work/devsim.pid"
  for _ in $(seq 100); do
    n="$(grep -c '"event":"start"' "$work/device.jsonl" 2>/dev/null || true)"
    [ "${n:-0}" -gt "$starts" ] && break
    sleep 0.1
  done
  starts=$((starts + 1))
}
run_device() {
  start_device "${devsim[@]}"
  [ -n "$restart_after" ] || { wait "$sim" || true; return 0; }
  for _ in $(seq 1800); do
    awk -v text="$restart_after" '/"event":"fault_point"/ { broken = 1 }
      broken && index($0, text) { found = 1; exit } END { exit !found }' "$work/device.jsonl" &&
      break
    sleep 0.1
  done
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  start_device "${devsim_after[@]}"
  wait "$sim" || true
}

mkdir -p "$work/home" "$work/drive_c" "$work/device"
"$top/scripts/make-demo-package.sh" --bin "$bin" "${package[@]}" "$work/home" >/dev/null
printf '%s\n' "$script" >"$work/script.txt"
run_device &
keeper=$!
for _ in $(seq 100); do
  grep -q '"event":"start"' "$work/device.jsonl" 2>/dev/null && break
  sleep 0.1
done

args=(--ui=plain --registry="$top/tests/fixtures/registry/startup-nt-two.reg"
      --drive-c="$work/drive_c" --operator="$work/script.txt" "${pace[@]}")
[ -n "$timeout" ] && args+=(--operator-timeout="$timeout")
set +e
(cd "$work/home" && exec timeout 200 "$bin/flashmoor" "${args[@]}" </dev/null >"$work/out.txt" \
  2>"$work/err.txt")
got=$?
set -e
# The tool has gone and with it its connections: the device has journaled everything once it has
# seen each FTP connection close (a web request is journaled before it is answered).
for _ in $(seq 100); do
  opened="$(grep -c '"event":"ftp_connection"' "$work/device.jsonl" || true)"
  closed="$(grep -c '"event":"ftp_closed"' "$work/device.jsonl" || true)"
  [ "${closed:-0}" -ge "${opened:-0}" ] && break
  sleep 0.1
done
kill "$keeper" 2>/dev/null || true
wait "$keeper" 2>/dev/null || true
keeper=""
kill "$(cat "$work/devsim.pid")" 2>/dev/null || true

[ "$got" = "$code" ] || fail "exit code $got, expected $code"
for line in "${expect[@]}"; do
  grep -qF -- "$line" "$work/out.txt" || fail "the operator did not print: $line"
done
if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$work/out.txt"; then
  fail "a control character reached the operator's output"
fi
entries="$(cd "$work/home" && ls -A | sort | tr '\n' ' ')"
[ "$entries" = "e5 files " ] || fail "home directory not at rest: $entries"

"$here/journal.sh" "$work/device.jsonl" >"$work/journal.txt"
if [ "${FLASHMOOR_SCENARIO_RECORD:-}" = 1 ]; then
  cp "$work/journal.txt" "$expected"
  echo "$name: wrote $expected"
elif [ ! -f "$expected" ]; then
  fail "no expected journal $(basename "$expected")"
elif ! "$here/journal.sh" --match "$expected" "$work/journal.txt" >"$work/journal.diff"; then
  fail "the device's journal is not the expected one (- expected, + this run):"
  cat "$work/journal.diff" >&2
fi

if [ "$failed" = 1 ]; then
  if [ -n "${FLASHMOOR_SCENARIO_KEEP:-}" ]; then
    mkdir -p "$FLASHMOOR_SCENARIO_KEEP/$name"
    cp -r "$work"/. "$FLASHMOOR_SCENARIO_KEEP/$name/" 2>/dev/null || true
  fi
  echo "--- operator" >&2
  tail -c 4000 "$work/out.txt" >&2 || true
  tail -c 2000 "$work/err.txt" >&2 || true
  echo "--- trace log (last lines)" >&2
  tr -d '\r' <"$work/drive_c/temp/UpgradeLog.txt" 2>/dev/null | grep -v '^$' | tail -25 >&2 || true
  exit 1
fi
echo "$name: $about: passed"
