#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One operator scenario (inside scripts/wine-env.sh), played by flashmoor-operator.exe against
# Flashmoor.exe under Wine and, when the scenario compares, by the Linux launcher against a
# device of its own in a network namespace of the same shape at the same time:
#
#   scenario_wine.sh SCENARIO_FILE
#
# Each side: this computer 192.168.1.11 on a veth whose other end is the simulated device at the
# gateway 192.168.1.254, the network registry startup-nt-two.reg, the demo's package (built by
# flashmoor-mkpkg, with arj32.exe as "e5" for Windows), the same operator script. Then on each
# side: the exit code, the lines the scenario expects from the operator, the home directory at
# rest; and between the sides: the trace logs and the devices' journals (requests and FTP
# commands exactly as sent, in order), ports, data connection addresses and times aside.
#
# A scenario file (bash) sets:
#   about         what it shows (one line)
#   devsim=(...)  the simulator's switches (besides address, storage, journal, reboot time)
#   package=(...) scripts/make-demo-package.sh options (default: the demo's 080902_REL9PB)
#   script        the operator script
#   timeout       --operator-timeout in seconds (default: the operators' own)
#   code          the exit code both sides end with
#   expect=(...)  lines (fixed text) the operators print, both of them
#   compare       1: both sides, their trace logs and journals compared (the default); journal:
#                 both sides, only the journals compared; ends:
#                 both sides, each checked alone (where the operators end a program in their
#                 own ways, as when they give up); 0: the Windows side alone
#   network       more of the computer's network, run on each side after the demo's (ip commands)
#   restart_after, devsim_after=(...)  once the device's journal holds restart_after after its
#                 fault point (for instance the tool closing the FTP connection at the end of
#                 the broken run), the device is started again (its flash and journal kept)
#                 with these switches: a fault that ends one run is gone for the next.
#
# Beside a scenario, NAME.journal holds what its device must journal, in order (the requests'
# lines, the FTP commands, what the device did), as tests/e2e/scenarios/journal.sh renders it;
# the Windows side is checked against it here, and the Linux suite plays each scenario alone
# against it (tests/e2e/scenarios/play_scenario.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../.." && pwd)"

about=""
devsim=()
package=()
script=""
timeout=""
code=1
expect=()
compare=1
restart_after=""
devsim_after=()
network=""

# The network of one side, in the current network namespace.
net_up() {
  "$top/scripts/demo-network.sh"
  if [ -n "$network" ]; then eval "$network"; fi
}

start_device() {
  local dir="$1"; shift
  "$FLASHMOOR_HOST_BIN/flashmoor-devsim" --address 192.168.1.254 --storage "$dir/device" \
    --journal "$dir/device.jsonl" --reboot-seconds 2 "$@" >>"$dir/devsim.out" 2>&1 &
  sim=$!
  echo "$sim" >"$dir/devsim.pid"
  for _ in $(seq 100); do
    n="$(grep -c '"event":"start"' "$dir/device.jsonl" 2>/dev/null || true)"
    [ "${n:-0}" -gt "$starts" ] && break
    sleep 0.1
  done
  starts=$((starts + 1))
}

# The device of one side for the whole scenario (in the background), restarted once when the
# scenario asks.
run_device() {
  local dir="$1"
  mkdir -p "$dir/device"
  starts=0
  start_device "$dir" "${devsim[@]}"
  [ -n "$restart_after" ] || { wait "$sim" || true; return 0; }
  for _ in $(seq 1800); do
    awk -v text="$restart_after" '/"event":"fault_point"/ { broken = 1 }
      broken && index($0, text) { found = 1; exit } END { exit !found }' "$dir/device.jsonl" &&
      break
    sleep 0.1
  done
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  start_device "$dir" "${devsim_after[@]}"
  wait "$sim" || true
}

# Ends the device of one side and its keeper.
stop_device() {
  local dir="$1" keeper="$2"
  kill "$keeper" 2>/dev/null || true
  wait "$keeper" 2>/dev/null || true
  [ -f "$dir/devsim.pid" ] && kill "$(cat "$dir/devsim.pid")" 2>/dev/null || true
}

# The Linux side, in a network namespace of its own (this script again, under unshare).
if [ "${1:-}" = "--linux-side" ]; then
  scenario="$2"
  dir="$3"
  . "$scenario"
  ip link set lo up
  net_up
  log="$dir/drive_c/temp/UpgradeLog.txt"
  run_device "$dir" &
  device=$!
  args=(--ui=plain --registry="$FLASHMOOR_FIXTURES/registry/startup-nt-two.reg"
        --drive-c="$dir/drive_c" --operator="$dir/script.txt")
  [ -n "$timeout" ] && args+=(--operator-timeout="$timeout")
  set +e
  (cd "$dir/home" && exec timeout 200 ./Flashmoor "${args[@]}" </dev/null >"$dir/out.txt" \
    2>"$dir/err.txt")
  echo $? >"$dir/code"
  set -e
  stop_device "$dir" "$device"
  exit 0
fi

scenario="$1"
: "${FLASHMOOR_BIN:?}" "${FLASHMOOR_HOST_BIN:?}" "${FLASHMOOR_FIXTURES:?}" "${WINE_ENV_DIR:?}"
. "$scenario"
name="$(basename "$scenario" .scenario)"
work="$WINE_ENV_DIR/work"
win="$work/windows"
lin="$work/linux"
mkdir -p "$win/home" "$lin/home" "$lin/drive_c"
failed=0
fail() {
  echo "FAIL ($name): $*" >&2
  failed=1
}
show() {
  local side="$1" dir="$2" log="$3"
  echo "--- $side: operator" >&2
  tail -c 4000 "$dir/out.txt" >&2 2>/dev/null || true
  tail -c 2000 "$dir/err.txt" >&2 2>/dev/null || true
  echo "--- $side: trace log (last lines)" >&2
  tr -d '\r' <"$log" 2>/dev/null | grep -v '^$' | tail -25 >&2 || true
}

# Both sides: the same package, script and start.
"$top/scripts/make-demo-package.sh" --bin "$FLASHMOOR_HOST_BIN" "${package[@]}" "$lin/home" \
  >/dev/null
cp "$lin/home/files" "$win/home/"
cp "$FLASHMOOR_BIN/arj32.exe" "$win/home/e5"
cp "$FLASHMOOR_BIN/Flashmoor.exe" "$win/home/"
# The Linux program under the Windows program's name, so that the trace lines begin alike; it
# is removed again before the home directory is looked at.
cp "$FLASHMOOR_HOST_BIN/flashmoor" "$lin/home/Flashmoor"
printf '%s\n' "$script" >"$win/script.txt"
cp "$win/script.txt" "$lin/script.txt"

if [ "$compare" != 0 ]; then
  unshare -n "$0" --linux-side "$scenario" "$lin" >"$lin/side.out" 2>&1 &
  linux=$!
fi

# The Windows side, in this namespace.
net_up
timeout 60 wine reg import "$FLASHMOOR_FIXTURES/registry/startup-nt-two.reg" >/dev/null 2>&1
timeout 60 wineserver -w
wlog="$WINEPREFIX/drive_c/temp/UpgradeLog.txt"
run_device "$win" &
device=$!
cp "$FLASHMOOR_BIN/../tests/flashmoor-operator.exe" "$work/"
options=()
[ -n "$timeout" ] && options+=(--operator-timeout="$timeout")
set +e
(cd "$win/home" && exec timeout 200 wine "$work/flashmoor-operator.exe" "${options[@]}" \
  "Z:$win/script.txt" </dev/null >"$win/out.txt" 2>"$win/err.txt")
echo $? >"$win/code"
set -e
stop_device "$win" "$device"
if [ "$compare" != 0 ]; then
  wait "$linux" || true
  rm -f "$lin/home/Flashmoor"
fi
llog="$lin/drive_c/temp/UpgradeLog.txt"

sides=(windows)
[ "$compare" != 0 ] && sides+=(linux)
for side in "${sides[@]}"; do
  dir="$work/$side"
  got="$(cat "$dir/code" 2>/dev/null || echo none)"
  [ "$got" = "$code" ] || fail "$side: exit code $got, expected $code"
  for line in "${expect[@]}"; do
    grep -qF -- "$line" "$dir/out.txt" || fail "$side: the operator did not print: $line"
  done
  if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$dir/out.txt"; then
    fail "$side: a control character reached the operator's output"
  fi
  entries="$(cd "$dir/home" && ls -A | grep -v '^Flashmoor.exe$' | sort | tr '\n' ' ')"
  [ "$entries" = "e5 files " ] || fail "$side: home directory not at rest: $entries"
done

# The Windows side's device journal against the one the scenario expects beside it, which the
# Linux suite checks its own runs against too (tests/e2e/scenarios).
expected_journal="${scenario%.scenario}.journal"
if [ -f "$expected_journal" ]; then
  journal="$top/tests/e2e/scenarios/journal.sh"
  "$journal" "$win/device.jsonl" >"$work/windows.rendered"
  if ! "$journal" --match "$expected_journal" "$work/windows.rendered" >"$work/windows.match"; then
    fail "windows: the device's journal is not the expected $(basename "$expected_journal"):"
    head -60 "$work/windows.match" >&2
  fi
fi

if [ "$compare" = 1 ] || [ "$compare" = journal ]; then
  normalise="$here/normalise.sh"
  whome="Z:${win//\//\\}\\home"  # as Wine names the Unix directory
  "$normalise" trace "$wlog" "$whome" >"$work/windows.trace"
  "$normalise" trace "$llog" "$lin/home" >"$work/linux.trace"
  "$normalise" journal "$win/device.jsonl" >"$work/windows.journal"
  "$normalise" journal "$lin/device.jsonl" >"$work/linux.journal"
  [ -s "$work/windows.trace" ] || fail "no trace log under Wine"
  [ -s "$work/linux.trace" ] || fail "no trace log from the Linux build"
  [ -s "$work/windows.journal" ] || fail "no journal of the Windows side's device"
  whats=(journal)
  [ "$compare" = 1 ] && whats+=(trace)
  for what in "${whats[@]}"; do
    if ! cmp -s "$work/windows.$what" "$work/linux.$what"; then
      fail "the ${what}s differ (- Windows, + Linux):"
      diff -u "$work/windows.$what" "$work/linux.$what" | head -60 >&2 || true
    fi
  done
fi

if [ "$failed" = 1 ]; then
  # FLASHMOOR_SCENARIO_KEEP names a directory that keeps what both sides left, for a closer look.
  if [ -n "${FLASHMOOR_SCENARIO_KEEP:-}" ]; then
    mkdir -p "$FLASHMOOR_SCENARIO_KEEP/$name"
    cp -r "$work"/*.trace "$work"/*.journal "$win" "$lin" "$FLASHMOOR_SCENARIO_KEEP/$name/" \
      2>/dev/null || true
  fi
  show windows "$win" "$wlog"
  [ "$compare" != 0 ] && show linux "$lin" "$llog"
  exit 1
fi
echo "$name: $about: passed"
