#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A run interrupted by a signal, in either front end: the program cleans up as at the end of a run
# (the package back at rest, nothing unpacked left), says whether the device may be storing
# firmware, and ends with 128 plus the signal's number. The next program start then unpacks the
# package afresh. One case a call, each in a namespace of its own (the interrupted connection's
# local port stays taken for a while).
#
#   interrupt_test.sh TOP BIN unpacked|storing|quit|tui
set -euo pipefail
top="$1"
bin="$2"
case_name="$3"
. "$(dirname "$0")/lib.sh"

# The tool and its operator are started; the signal comes once the run is `where`.
check_end() {
  local signal="$1" said="$2" expected="$3"
  [ "$code" = "$expected" ] || fail "exit code $code, expected $expected"
  grep -qF "flashmoor: interrupted by SIG$signal; $said" "$work/err.txt" || fail "not said: $said"
  at_rest
  grep -qF "Delete File Complete" "$(trace_log)" || fail "no clean-up in the trace log"
}

# The next start unpacks the package at rest, with no complaint about leftovers.
next_start_unpacks() {
  start_tool 'press Upgrade\nwait idle\n'
  wait_tool 60
  grep -qF "arj process ended, exit code = 0" "$(trace_log)" || fail "the next run did not unpack"
  grep -qF "PROC_PROF.UpgradeFirmwareVersion = 080902_REL9PB" "$(trace_log)" ||
    fail "the next run did not find the package"
  if grep -qF "File Error" "$work/out.txt"; then fail "the next run found leftovers"; fi
  at_rest
}

fresh_home
case "$case_name" in
  unpacked)
    # Unpacked, the device's status page not read yet (its answers are slow).
    start_device --reply-delay-ms 1000
    start_tool 'press Upgrade\nwait idle\n'
    wait_for "$(trace_log)" "PROC_PROF.UpgradeFirmwareVersion = "
    kill -TERM "$tool"
    wait_tool 30
    check_end TERM "the run ended before any firmware was sent to the device" 143
    next_start_unpacks
    ;;
  storing)
    # The image's STOR has reached the device; its replies are slow.
    start_device --reply-delay-ms 500
    start_tool 'press Upgrade\nwait idle\n'
    wait_for "$work/device.jsonl" '"line":"STOR '
    kill -INT "$tool"
    wait_tool 30
    check_end INT "the device may be in the middle of storing firmware" 130
    next_start_unpacks
    ;;
  quit)
    # SIGQUIT (Ctrl-\\) ends the program as SIGTERM does, with no core. Started without
    # capabilities, as an operator's program runs, so that whether another program of the user can
    # read the process shows: it cannot, since it holds the passwords.
    start_device --reply-delay-ms 500
    printf 'press Upgrade\nwait idle\n' >"$work/operator.txt"
    (cd "$work/home" && exec setpriv --bounding-set=-all --inh-caps=-all "$bin/flashmoor" \
      --ui=plain --registry="$work/network.reg" --drive-c="$work/drive_c" \
      --operator="$work/operator.txt" </dev/null >"$work/out.txt" 2>"$work/err.txt") &
    tool=$!
    wait_for "$work/device.jsonl" '"line":"STOR '
    if setpriv --bounding-set=-all --inh-caps=-all cat "/proc/$tool/environ" >/dev/null 2>&1; then
      fail "another program of the user can read the tool's memory"
    fi
    kill -QUIT "$tool"
    wait_tool 30
    check_end QUIT "the device may be in the middle of storing firmware" 131
    if ls "$work/home" | grep -q core; then fail "a core was dumped"; fi
    next_start_unpacks
    ;;
  tui)
    # Ctrl-C on the terminal front end.
    export TMUX_TMPDIR="$work"
    export TERM="${TERM:-xterm}"
    trap 'tmux kill-server 2>/dev/null || true; stop_device; rm -rf "$work"' EXIT
    start_device --reply-delay-ms 1000
    printf 'press Upgrade\n' >"$work/operator.txt"
    tmux new-session -d -s tui -x 100 -y 30 \
      "cd '$work/home' && '$bin/flashmoor' --ui=tui --registry='$work/network.reg' --drive-c='$work/drive_c' --operator='$work/operator.txt' 2>'$work/err.txt'; echo \$? > '$work/rc'; sleep 30"
    wait_for "$(trace_log)" "PROC_PROF.UpgradeFirmwareVersion = "
    tmux send-keys -t tui C-c
    wait_for "$work/rc" "" 30
    code="$(cat "$work/rc")"
    check_end INT "the run ended before any firmware was sent to the device" 130
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "interrupt $case_name: all checks passed"
