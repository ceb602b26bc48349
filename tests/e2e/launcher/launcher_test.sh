#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The real program under --exit-status=result: each way a run ends gives its own exit code, the
# run's report and the history say what happened, and no secret reaches either. One case a call,
# each in a namespace of its own.
#
#   launcher_test.sh TOP BIN CASE
set -euo pipefail
top="$1"
bin="$2"
case_name="$3"
. "$top/tests/e2e/program_ends/lib.sh"

# A password of the device's that nothing may show: the device asks for it, the tool is given it
# through its setting.
secret='Quiet-Heron-4417'
export FLASHMOOR_DEVICE_PASSWORD="$secret"
device() { start_device --web-password "$secret" --ftp-password "$secret" "$@"; }
export XDG_STATE_HOME="$work/state"
report="$work/report.jsonl"

# result_run CODE SCRIPT [launcher options]: a run under the operator SCRIPT must end with CODE.
result_run() {
  local expected="$1" script="$2"
  shift 2
  start_tool "$script" --exit-status=result --report="$report" "$@"
  wait_tool 120
  [ "$code" = "$expected" ] || fail "exit code $code, expected $expected"
}
# field NAME: a field of the report's last record, as JSON.
field() { tail -n 1 "$report" | python3 -c "import json,sys; print(json.dumps(json.load(sys.stdin)$1))"; }
no_secret_anywhere() {
  for f in "$report" "$XDG_STATE_HOME/flashmoor/history.jsonl" "$XDG_STATE_HOME"/flashmoor/logs/* \
    "$work/out.txt" "$work/err.txt"; do
    [ -f "$f" ] || continue
    if grep -qF "$secret" "$f"; then fail "the device password is in $f"; fi
    if grep -qF "mixtures:" "$f"; then fail "the archive password is in $f"; fi
  done
}
# expect_result NAME CODE: the report's outcome, and the hint that plain mode printed.
expect_result() {
  [ "$(field '["outcome"]')" = "\"$1\"" ] || fail "outcome $(field '["outcome"]'), expected $1"
  [ "$(field '["outcome_code"]')" = "$2" ] || fail "outcome code $(field '["outcome_code"]')"
  [ "$(wc -l <"$report")" = "1" ] || fail "not one record"
  if [ "$1" != confirmed ] && [ "$1" != no-run ]; then
    grep -qF "result: $1 ($2)" "$work/out.txt" || fail "no result line"
    grep -q "^hint: ." "$work/out.txt" || fail "no hint"
  fi
  no_secret_anywhere
}

fresh_home
case "$case_name" in
  confirmed)
    device
    result_run 0 'press Upgrade\nwait idle\n'
    expect_result confirmed 0
    # The launcher's plan once the path is decided, and the bytes stored beside the bar.
    grep -qE '^plan: 1 file, 5 kB, then a reset to defaults; about [0-9]+ s$' "$work/out.txt" ||
      fail "no plan line: $(grep -n 'plan' "$work/out.txt")"
    [ "$(grep -c '^plan: ' "$work/out.txt")" = 1 ] || fail "not one plan line"
    grep -qE '^progress: [0-9]+/150 \(stored (0 bytes|[0-9]+ (bytes|kB)) of 5 kB, (about [0-9 mins]+ left|any moment now)\)$' "$work/out.txt" ||
      fail "no progress line with the bytes stored: $(grep '^progress' "$work/out.txt")"
    [ "$(field '["version_before"]')" = '"80902_REL9"' ] || fail "version before: $(field '["version_before"]')"
    [ "$(field '["version_after"]')" = '"USB_080902_REL9PB"' ] || fail "version after: $(field '["version_after"]')"
    [ "$(field '["target"]')" = '"080902_REL9PB"' ] || fail "target"
    [ "$(field '["device"]["address"]')" = '"192.168.1.254"' ] || fail "device address"
    field '["device"]["mac"]' | grep -q ':5E:A7:C3"' || fail "device MAC $(field '["device"]["mac"]')"
    [ "$(field '["adapter"]')" = '"Test Ethernet Adapter"' ] || fail "adapter"
    [ "$(field '["upgrade_path"]')" != "null" ] || fail "no upgrade path"
    field '["status"]' | grep -qF 'Successfully' || fail "status lines: $(field '["status"]')"
    log="$(field '["trace_log"]' | tr -d '"')"
    case "$log" in "$XDG_STATE_HOME"/flashmoor/logs/*-UpgradeLog.txt) ;; *) fail "kept log at $log" ;; esac
    grep -qF "Upgrade Complete" "$log" || fail "the kept log is not the run's"
    [ -f "$(trace_log)" ] || fail "the design's own log is gone"
    # A second program run (start-up finds no adapter), then the history lists both, oldest first.
    printf 'REGEDIT4\r\n\r\n' >"$work/empty.reg"
    start_tool '' --exit-status=result --registry="$work/empty.reg"
    wait_tool 30
    "$bin/flashmoor" --history >"$work/history.txt"
    [ "$(wc -l <"$work/history.txt")" = "2" ] || fail "history: $(cat "$work/history.txt")"
    head -n 1 "$work/history.txt" | grep -qF "confirmed (0)  device 192.168.1.254" || fail "history: $(cat "$work/history.txt")"
    tail -n 1 "$work/history.txt" | grep -qF "no-run (17)" || fail "history: $(cat "$work/history.txt")"
    [ "$(ls "$XDG_STATE_HOME/flashmoor/logs" | wc -l)" = "2" ] || fail "not one kept log a run"
    no_secret_anywhere
    ;;
  same-version)
    rm -rf "$work/home" && mkdir -p "$work/home"
    "$top/scripts/make-demo-package.sh" --bin "$bin" --name 080902_REL9K "$work/home" >/dev/null
    device --firmware-version USB_080902_REL9K
    result_run 10 'press Upgrade\nwait idle\n'
    expect_result same-version 10
    [ "$(field '["version_after"]')" = '"80902_REL9K"' ] || fail "version after: $(field '["version_after"]')"
    ;;
  wrong-device)
    device --foreign-mac
    result_run 12 'press Upgrade\nwait idle\n'
    expect_result wrong-device 12
    ;;
  login-refused)
    # The prompt takes a password the device refuses too; the new main dialog is closed.
    start_device --web-password "$secret-2"
    result_run 13 'press Upgrade\npassword 87654321\n'
    expect_result login-refused 13
    ;;
  package-error)
    rm "$work/home/files"
    device
    result_run 14 'press Upgrade\nwait idle\n'
    expect_result package-error 14
    # The hint says where the tool looked: the directory it was started from, by its name.
    grep -qF "hint: place a complete package (files and e5) in the directory the tool is started from ($work/home)," "$work/out.txt" ||
      fail "the hint does not say where the tool looks: $(grep '^hint' "$work/out.txt")"
    ;;
  transfer-error)
    device --refuse-stor
    result_run 15 'press Upgrade\nwait idle\n'
    expect_result transfer-error 15
    ;;
  came-back-wrong)
    device --version-after-reboot USB_080902_REL9K
    result_run 16 'press Upgrade\nwait idle\n'
    expect_result not-confirmed 16
    [ "$(field '["version_after"]')" = '"USB_080902_REL9K"' ] || fail "version after"
    ;;
  operator-bound)
    # Input ends while the question without a known version waits: nobody answers, at once.
    device --status-404
    result_run 3 'press Upgrade\nwait idle\n'
    expect_result operator-bound 3
    grep -qF "waits for an answer" "$work/err.txt" || fail "the reason was not said"
    at_rest
    # Told what to answer, the same run goes on: "No" ends it without an upgrade path.
    rm -f "$report"
    result_run 11 'press Upgrade\nwait idle\n' --assume=no
    grep -qF "> answer No (assumed)" "$work/out.txt" || fail "the assumed answer was not said"
    expect_result no-upgrade-path 11
    ;;
  no-run)
    printf 'REGEDIT4\r\n\r\n' >"$work/empty.reg"
    start_tool '' --exit-status=result --report="$report" --registry="$work/empty.reg"
    wait_tool 30
    [ "$code" = "17" ] || fail "exit code $code, expected 17"
    expect_result no-run 17
    # --report=- writes the record to stdout, after the front end's lines, and no file "-".
    start_tool '' --exit-status=result --report=- --registry="$work/empty.reg"
    wait_tool 30
    tail -n 1 "$work/out.txt" | python3 -c 'import json,sys; r=json.load(sys.stdin); assert r["outcome"]=="no-run", r' ||
      fail "stdout does not end with the record: $(tail -n 2 "$work/out.txt")"
    [ ! -e "$work/home/-" ] || fail "a file named - was written"
    ;;
  adapters)
    # A second adapter beside the device's: the list names both, and --adapter takes the
    # device's without the selection dialog.
    ip link add pc1 type veth peer name far1
    ip addr add 10.9.8.7/24 dev pc1
    ip link set pc1 up
    ip link set far1 up
    "$bin/flashmoor" --list-adapters >"$work/list.txt"
    grep -qE '^[0-9] +pc0 +192\.168\.1\.11 +255\.255\.255\.0 +192\.168\.1\.254 +([0-9a-f]{2}:){5}[0-9a-f]{2} +up$' "$work/list.txt" ||
      fail "list: $(cat "$work/list.txt")"
    grep -qE '^[0-9] +pc1 +10\.9\.8\.7 +255\.255\.255\.0 +- ' "$work/list.txt" || fail "list: $(cat "$work/list.txt")"
    device
    (cd "$work/home" && exec "$bin/flashmoor" --ui plain --drive-c "$work/drive_c" \
      --adapter pc0 --exit-status result </dev/null >"$work/out.txt" 2>"$work/err.txt") || code=$?
    code="${code:-0}"
    [ "$code" = "17" ] || fail "exit code $code, expected 17 (closed without a run)"
    if grep -qF "please select a network adapter" "$work/out.txt"; then fail "the selection dialog opened"; fi
    grep -qF "dialog: Flashmoor V1.02u" "$work/out.txt" || fail "no main dialog"
    # Without --adapter the selection dialog opens, its adapters numbered.
    (cd "$work/home" && exec "$bin/flashmoor" --drive-c="$work/drive_c" </dev/null \
      >"$work/out.txt" 2>"$work/err.txt") || true
    grep -qE "^  adapter [0-9]: pc0  192\.168\.1\.11$" "$work/out.txt" || fail "adapters not numbered: $(cat "$work/out.txt")"
    grep -qE "^  adapter [0-9]: pc1  10\.9\.8\.7$" "$work/out.txt" || fail "adapters not numbered"
    set +e
    "$bin/flashmoor" --adapter=nothing-such >/dev/null 2>"$work/err.txt"
    code=$?
    set -e
    [ "$code" = "2" ] || fail "an unknown adapter: exit code $code"
    grep -qF "no adapter called 'nothing-such'; the adapters are: dev0 (192.168.1.254), pc0 (192.168.1.11), pc1 (10.9.8.7)" "$work/err.txt" ||
      fail "$(cat "$work/err.txt")"
    ;;
  arp-rights)
    # Without CAP_NET_ADMIN the run's end cannot clear the device's ARP entry: the run's output
    # and its record say so, and why.
    rm "$work/home/files"
    device
    printf 'press Upgrade\nwait idle\n' >"$work/operator.txt"
    set +e
    (cd "$work/home" && exec setpriv --bounding-set -net_admin --inh-caps -net_admin \
      "$bin/flashmoor" --registry="$work/network.reg" --drive-c="$work/drive_c" \
      --operator="$work/operator.txt" --report="$report" </dev/null >"$work/out.txt" 2>"$work/err.txt")
    code=$?
    set -e
    [ "$code" = "1" ] || fail "exit code $code, expected 1"
    grep -qF "note: clearing the device's ARP entry failed: 'arp -d 192.168.1.254' exited with 255; arp -d needs root or the CAP_NET_ADMIN capability" "$work/out.txt" ||
      fail "the failed ARP clearing was not said"
    field '["notes"]' | grep -qF "arp -d needs root" || fail "not in the record: $(field '["notes"]')"
    ;;
  tui-wrap)
    # The terminal front end wraps a status line longer than its box: the end of the long line
    # the upload's end writes is on the screen.
    export TMUX_TMPDIR="$work"
    export TERM="${TERM:-xterm}"
    trap 'tmux kill-server 2>/dev/null || true; stop_device; rm -rf "$work"' EXIT
    device
    printf 'press Upgrade\n' >"$work/operator.txt"
    tmux new-session -d -s tui -x 100 -y 30 \
      "cd '$work/home' && '$bin/flashmoor' --ui=tui --registry='$work/network.reg' --drive-c='$work/drive_c' --operator='$work/operator.txt'; sleep 30"
    for _ in $(seq 900); do
      tmux capture-pane -t tui -p | grep -qF "Waiting device reboot" && break
      sleep 0.1
    done
    tmux capture-pane -t tui -p | grep -qF "Waiting device reboot" ||
      fail "the long status line was cut: $(tmux capture-pane -t tui -p)"
    tmux capture-pane -t tui -p | grep -qF "Firmware upload complete . After device reboot" ||
      fail "the long line's start is missing"
    ;;
  terminal)
    # Plain mode at a terminal (tmux): the tool asks the person instead of taking defaults, and
    # the password is typed without echo.
    export TMUX_TMPDIR="$work"
    export TERM="${TERM:-xterm}"
    trap 'tmux kill-server 2>/dev/null || true; stop_device; rm -rf "$work"' EXIT
    screen() { tmux capture-pane -t plain -p -S -200; }
    screen_has() {
      for _ in $(seq 600); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
      fail "not on the screen: $1
$(screen)"
    }
    type_line() { tmux send-keys -t plain -l -- "$1"; tmux send-keys -t plain Enter; }
    start_plain() {
      rm -f "$work/rc"
      tmux kill-session -t plain 2>/dev/null || true
      tmux new-session -d -s plain -x 160 -y 50 \
        "cd '$work/home' && '$bin/flashmoor' --registry='$work/network.reg' --drive-c='$work/drive_c' --exit-status=result 2>'$work/err.txt'; echo \$? > '$work/rc'; sleep 60"
    }
    exit_code() {
      for _ in $(seq 300); do [ -s "$work/rc" ] && { cat "$work/rc"; return 0; }; sleep 0.1; done
      echo none
    }
    # The question without a known version is asked; "n" answers No.
    device --status-404
    start_plain
    screen_has "dialog: Flashmoor V1.02u"
    # The person is told that the tool waits for them, and `help` lists the actions.
    screen_has "? type an action (press Upgrade, press Close; help lists them)"
    type_line "help"
    screen_has "?   password TEXT            type the device login password into its prompt"
    type_line "press Upgrade"
    screen_has "? answer Yes or No (Enter: Yes)"
    sleep 0.5
    if screen | grep -qF "answered: Yes"; then fail "the question was answered for the person"; fi
    type_line "n"
    screen_has "status: Can not get current firmware version !"
    screen_has "hint: "
    type_line "press Close"
    [ "$(exit_code)" = "11" ] || fail "exit code $(cat "$work/rc" 2>/dev/null)"
    # The refused login: its box waits for Enter, then the password is read without echo.
    fresh_home
    start_device --web-password "$secret"
    export FLASHMOOR_DEVICE_PASSWORD="wrong-password"
    start_plain
    screen_has "dialog: Flashmoor V1.02u"
    type_line "press Upgrade"
    screen_has "? press Enter for OK"
    tmux send-keys -t plain Enter
    screen_has "? type the device login password (it is not shown) and press Enter"
    type_line "$secret"
    screen_has "> password ****************"
    screen_has "dialog: Flashmoor V1.02u"
    if screen | grep -qF "$secret"; then fail "the password was echoed"; fi
    type_line "press Close"
    [ "$(exit_code)" = "13" ] || fail "exit code $(cat "$work/rc" 2>/dev/null)"
    # The terminal's echo is back after the password.
    tmux send-keys -t plain "echo-is-back"
    screen_has "echo-is-back"
    ;;
  after-store-*)
    # What the device answers once every file is stored, each from a fault schedule: the run's
    # result and its code, the stage its record names, and the hint or note plain mode printed.
    # The package 080902_REL9PB on a device that runs USB_080902_REL9 takes path 208: a reset to
    # the factory's settings, then a last FTP pass that removes a page file. Timers run 4 times
    # and fixed pauses 100 times faster.
    fast=(--test-timer-divisor=4 --test-pause-divisor=100)
    if [ "$case_name" = after-store-prompt ]; then
      # Left at the prompt that a refused reading after the store opened, the program's end
      # still says that the firmware was stored. (A program of its own: a second start in the
      # same namespace would find the first one's data ports still taken.)
      printf '/doc/home.htm:1+@1 reply 401 Unauthorized\n' >"$work/faults.txt"
      device --faults "$work/faults.txt"
      start_tool 'press Upgrade\nwait 60000\n' "${fast[@]}"
      wait_for "$(trace_log)" "AbandonRun in 2" 60
      kill -TERM "$tool"
      wait_tool 30
      [ "$code" = "143" ] || fail "exit code $code, expected 143"
      grep -qF "interrupted by SIGTERM; no upgrade run was active; the last one stored the firmware on the device" "$work/err.txt" ||
        fail "the end did not say that the firmware was stored: $(cat "$work/err.txt")"
      echo "launcher $case_name: all checks passed"
      exit 0
    fi
    row="$(grep -F "${case_name#after-store-}|" <<'TABLE'
401|/doc/home.htm:1+@1 reply 401 Unauthorized|press Upgrade\npassword 87654321\n|16|not-confirmed|stored|hint: the firmware was stored on the device; after its restart it refused the web login
foreign-mac|/doc/home.htm:1+@1 reply 200 OK|press Upgrade\nwait idle\n|16|not-confirmed|stored|hint: the firmware was stored on the device; after its restart its page showed a MAC address without the maker's prefix
silence|reboot:1 never|press Upgrade\nwait idle\n|16|not-confirmed|stored|hint: keep the device powered, wait for it to restart
old-version|reboot:1 old|press Upgrade\nwait idle\n|16|not-confirmed|stored|hint: keep the device powered, wait for it to restart
new-version|# nothing|press Upgrade\nwait idle\n|0|confirmed|confirmed|Upgrade Firmware Successfully !
removal-refused|greeting:1@1 refuse|press Upgrade\nwait idle\n|0|confirmed|confirmed|note: the device runs the new firmware; the last pass, which removes a page file from it, failed: Error: Please check network adapter IP
TABLE
)" || fail "no row for $case_name"
    IFS='|' read -r _ schedule script expected outcome stage said <<<"$row"
    printf '%s\n' "$schedule" >"$work/faults.txt"
    device --faults "$work/faults.txt"
    result_run "$expected" "$script" "${fast[@]}"
    expect_result "$outcome" "$expected"
    [ "$(field '["stage"]')" = "\"$stage\"" ] || fail "stage $(field '["stage"]'), expected $stage"
    grep -qF -- "$said" "$work/out.txt" || fail "not said: $said"
    if [ "$outcome" = confirmed ]; then
      if grep -q "^result: " "$work/out.txt"; then fail "a confirmed run with a failed result"; fi
    fi
    if [ "$case_name" = after-store-removal-refused ]; then
      field '["notes"]' | grep -qF "runs the new firmware" || fail "not in the record: $(field '["notes"]')"
    fi
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
echo "launcher $case_name: all checks passed"
