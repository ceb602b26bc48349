#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The real program under a scripted operator: each action waits for what it acts on, a wait that
# cannot end ends the program with the operator's exit code instead of hanging or spinning, every
# launcher input gets a message and exit code 2, and what the device says reaches stdout without
# a control character. One case a call, each in a namespace of its own.
#
#   operator_test.sh TOP BIN password|prompt-left-open|answer-first|inputs|device-text
set -euo pipefail
top="$1"
bin="$2"
case_name="$3"
. "$(dirname "$0")/lib.sh"

fresh_home
case "$case_name" in
  password)
    # The device refuses the built-in password; the script's password waits for the prompt.
    start_device --web-password 12345678
    start_tool 'press Upgrade\npassword 12345678\n'
    wait_tool 60
    [ "$code" = "1" ] || fail "exit code $code, expected 1 (Close in the new main dialog)"
    grep -qF "> password ********" "$work/out.txt" || fail "the password was not typed"
    if grep -qF "OK cannot be pressed" "$work/out.txt"; then fail "the password came too early"; fi
    if grep -qF "12345678" "$work/out.txt"; then fail "the password was shown"; fi
    [ "$(grep -c 'dialog: Flashmoor' "$work/out.txt")" = "2" ] || fail "no new main dialog"
    at_rest
    ;;
  prompt-left-open)
    # Input ends with the login prompt open: the operator says so once, the program ends.
    start_device --always-401
    start_tool 'press Upgrade\n'
    wait_tool 60
    [ "$code" = "3" ] || fail "exit code $code, expected 3"
    [ "$(grep -cF '? input ended while the login prompt is open' "$work/out.txt")" = "1" ] ||
      fail "not said once"
    if grep -qF "> cancel" "$work/out.txt"; then fail "the operator tried to cancel the prompt"; fi
    grep -qF "flashmoor: the operator gave up: input ended while the login prompt is open" \
      "$work/err.txt" || fail "no reason on stderr"
    at_rest
    ;;
  answer-first)
    # The answer waits for a box that only the press after it would open: bounded.
    start_device
    start_tool 'answer No\npress Upgrade\n' --operator-timeout=2
    wait_tool 30
    [ "$code" = "3" ] || fail "exit code $code, expected 3"
    grep -qF "? answer No (script:1) waited for a message box for 2 s" "$work/out.txt" ||
      fail "what waited for what was not said"
    grep -qF "no upgrade run was active" "$work/err.txt" || fail "the device's state was not said"
    [ "$(wc -l <"$work/out.txt")" -lt 20 ] || fail "the operator kept talking"
    at_rest
    ;;
  inputs)
    mkdir -p "$work/adir"
    : >"$work/afile"
    while read -r option; do
      set +e
      (cd "$work/home" && "$bin/flashmoor" --registry="$work/network.reg" --drive-c="$work/drive_c" \
        "$option" </dev/null >"$work/out.txt" 2>"$work/err.txt")
      code=$?
      set -e
      [ "$code" = "2" ] || fail "$option: exit code $code, expected 2"
      grep -q "^flashmoor: " "$work/err.txt" || fail "$option: no message"
      if grep -qi "terminate\|exception" "$work/err.txt"; then fail "$option: $(cat "$work/err.txt")"; fi
    done <<OPTIONS
--registry=$work/adir
--registry=$work/missing.reg
--registry=$work/afile
--operator=$work/adir
--operator=$work/missing.txt
--drive-c=$work/afile
--debug-output=$work/adir
--operator-timeout=0
--operator-timeout=soon
OPTIONS
    at_rest
    ;;
  device-text)
    # The device's version text carries terminal control sequences (retitle, clear the screen);
    # the run goes through, and nothing of them reaches the terminal.
    start_device --firmware-version $'USB_080902_REL9\e]0;owned\a\e[2J'
    start_tool 'press Upgrade\nwait idle\n'
    wait_tool 120
    [ "$code" = "1" ] || fail "exit code $code, expected 1"
    grep -qF "Upgrade Firmware Successfully !" "$work/out.txt" || fail "the run did not succeed"
    if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$work/out.txt"; then
      fail "a control character reached stdout"
    fi
    grep -qF "status: 80902_REL9?]0;owned??[2J --> 080902_REL9PB  Successfully" "$work/out.txt" ||
      fail "the summary line does not show the version with its controls replaced"
    at_rest
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "operator $case_name: all checks passed"
