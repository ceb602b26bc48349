#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The program among what it was started with: a reader of its stdout that goes mid-run
# (flashmoor | sed '/.../q'), or with the same Ctrl-C (flashmoor | tee), a closed stdin
# (flashmoor <&-), and a second copy started in the same directory while the first uploads.
# None of them may end a run half done or touch another run's files. One case a call, each in a namespace of its own.
#
#   surroundings_test.sh TOP BIN pipe|tee-interrupted|stdin-closed|second-copy
set -euo pipefail
top="$1"
bin="$2"
case_name="$3"
. "$(dirname "$0")/lib.sh"
report="$work/report.jsonl"
# field FILE NAME: a field of FILE's last record, as JSON.
field() { tail -n 1 "$1" | python3 -c "import json,sys; print(json.dumps(json.load(sys.stdin)$2))"; }

fresh_home
case "$case_name" in
  pipe)
    # The reader quits once the upload has begun: every later line fails to be written, and the
    # run goes on to its end all the same, with its record and the package at rest.
    start_device --reply-delay-ms 100
    printf 'press Upgrade\nwait idle\n' >"$work/operator.txt"
    (cd "$work/home" && set +o pipefail &&
      "$bin/flashmoor" --ui=plain --registry="$work/network.reg" --drive-c="$work/drive_c" \
        --operator="$work/operator.txt" --report="$report" </dev/null 2>"$work/err.txt" |
        sed '/Start to upload/q' >"$work/out.txt"
      echo "${PIPESTATUS[0]}" >"$work/rc.tmp" && mv "$work/rc.tmp" "$work/rc") &
    tool=$!
    wait_tool 120
    code="$(cat "$work/rc")"
    grep -qF "Start to upload" "$work/out.txt" || fail "the reader did not see the upload begin"
    [ "$code" = "1" ] || fail "exit code $code, expected 1 (the Close button at the end of input)"
    [ "$(field "$report" '["outcome"]')" = '"confirmed"' ] || fail "record: $(tail -n 1 "$report")"
    grep -qF "Upgrade Complete" "$(trace_log)" || fail "the run did not end in the trace log"
    at_rest
    ;;
  tee-interrupted)
    # Ctrl-C on `flashmoor | tee`: the reader ends with the same signal, and the line that says
    # where the device stood still reaches stderr, after the clean-up.
    start_device --reply-delay-ms 500
    printf 'press Upgrade\nwait idle\n' >"$work/operator.txt"
    exec {pipe}> >(exec tee "$work/out.txt" >/dev/null)
    reader=$!
    (cd "$work/home" && exec "$bin/flashmoor" --ui=plain --registry="$work/network.reg" \
      --drive-c="$work/drive_c" --operator="$work/operator.txt" </dev/null >&"$pipe" \
      2>"$work/err.txt") &
    tool=$!
    exec {pipe}>&-
    wait_for "$work/device.jsonl" '"line":"STOR '
    kill -INT "$reader"
    kill -INT "$tool"
    wait_tool 30
    grep -qF "flashmoor: interrupted by SIGINT; the device may be in the middle of storing firmware" \
      "$work/err.txt" || fail "the device's state was not said"
    at_rest
    ;;
  stdin-closed)
    # Input that is closed is input that has ended: the operator presses Close and the program
    # ends, instead of reading its own descriptors as input.
    (cd "$work/home" && exec "$bin/flashmoor" --ui=plain --registry="$work/network.reg" \
      --drive-c="$work/drive_c" <&- >"$work/out.txt" 2>"$work/err.txt") &
    tool=$!
    wait_tool 30
    [ "$code" = "1" ] || fail "exit code $code, expected 1"
    grep -qF "> press Close" "$work/out.txt" || fail "the end of input was not seen"
    at_rest
    ;;
  second-copy)
    # While the first copy stores the firmware, a second one is started in the same directory: it
    # says so and ends with 4, touching neither the package, the unpacked tree nor the trace log;
    # the first goes on to a confirmed upgrade.
    # The device's slow replies keep the first copy storing while the second starts.
    start_device --reply-delay-ms 500
    start_tool 'press Upgrade\nwait idle\n' --report="$report"
    first=$tool
    wait_for "$work/device.jsonl" '"line":"STOR '
    before="$(home_entries)"
    case "$before" in *Firmware*) ;; *) fail "the first copy has not unpacked: $before" ;; esac
    set +e
    (cd "$work/home" && exec "$bin/flashmoor" --ui=plain --registry="$work/network.reg" \
      --drive-c="$work/drive_c" --exit-status=result --report="$work/second.jsonl" \
      </dev/null >"$work/out2.txt" 2>"$work/err2.txt")
    second=$?
    set -e
    [ "$second" = "4" ] || { cat "$work/out2.txt" "$work/err2.txt"; fail "second copy's exit code $second, expected 4"; }
    grep -qF "Another copy of this program is running in this directory ($work/home) !" \
      "$work/out2.txt" || { cat "$work/out2.txt"; fail "the second copy did not say why it ended"; }
    [ "$(home_entries)" = "$before" ] || fail "the second copy changed the home: $(home_entries)"
    grep -qF "Version = V1.02u" "$(trace_log)" || fail "the first copy's trace log was replaced"
    [ "$(field "$work/second.jsonl" '["trace_log"]')" = "null" ] || fail "the second copy kept a log"
    [ "$(field "$work/second.jsonl" '["exit_code"]')" = "4" ] || fail "second record: $(cat "$work/second.jsonl")"
    tool=$first
    wait_tool 120
    [ "$code" = "1" ] || fail "the first copy's exit code $code, expected 1"
    [ "$(field "$report" '["outcome"]')" = '"confirmed"' ] || fail "first record: $(tail -n 1 "$report")"
    at_rest
    # Once the first has ended, a copy starts there as usual.
    start_tool ''
    wait_tool 30
    [ "$code" = "1" ] || fail "a later copy's exit code $code, expected 1"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "surroundings $case_name: all checks passed"
