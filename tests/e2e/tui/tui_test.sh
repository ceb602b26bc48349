#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The terminal front end as an operator sees it: a message box drawn on the screen and answered
# with Enter, and the main dialog's keys as the Windows build's dialog has them: the focus on the
# first field at start, Enter for the default button (EXIT), Tab along the tab stops.
set -euo pipefail
tool="$1"
work="$(mktemp -d)"
export TMUX_TMPDIR="$work"
export TERM="${TERM:-xterm}"
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; tmux capture-pane -t "s$session" -p 2>/dev/null || true; exit 1; }

screen_has() {  # waits up to 30 s for the text on the screen (a loaded machine is slow to draw)
  for _ in $(seq 300); do
    tmux capture-pane -t "s$session" -p | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
exit_code() {  # waits up to 30 s for the program to end
  for _ in $(seq 300); do
    [ -s "$work/rc" ] && { cat "$work/rc"; return 0; }
    sleep 0.1
  done
  echo "none"
}
session=0
start() {  # a new session for each program start; the old one is left to its sleep
  rm -f "$work/rc"
  session=$((session + 1))
  tmux new-session -d -s "s$session" -x 100 -y 30 \
    "cd '$work' && '$tool' --ui=tui $*; echo \$? > '$work/rc'; sleep 30"
}

printf 'REGEDIT4\r\n\r\n' >"$work/empty.reg"
start --registry=empty.reg --drive-c=c
screen_has "It doesn't have any active Network Adapter" || fail "no-adapter box not drawn"
screen_has "< OK >" || fail "the box has no OK button"
tmux send-keys -t "s$session" Enter
[ "$(exit_code)" = "0" ] || fail "exit code after the no-adapter box"

# One adapter: the main dialog, its keys as the Windows dialog manager has them.
ip link add t0 type bridge
ip addr add 192.168.1.10/24 dev t0
ip link set t0 up
guid='{0A1B2C3D-0000-1111-2222-333344445555}'
cat >"$work/one.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\$guid]
"IPAddress"=hex(7):31,39,32,2e,31,36,38,2e,31,2e,31,30,00,00
"DefaultGateway"=hex(7):31,39,32,2e,31,36,38,2e,31,2e,32,35,34,00,00

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000]
"DriverDesc"="Test Adapter"
"NetCfgInstanceId"="$guid"
REG
start --registry=one.reg --drive-c=c
screen_has "Flashmoor V1.02u" || fail "main dialog not drawn"
# EXIT is the default button (the template's last), marked as the one Enter presses; Upgrade is
# a plain button.
screen_has "<[EXIT]>" || fail "no EXIT button marked as the default"
screen_has "< Upgrade >" || fail "no plain Upgrade button"
# The keys on the bottom line, the progress bar's percentage, and a label longer than its field
# shown whole where the dialog has room for it.
tmux capture-pane -t "s$session" -p | tail -n 1 | grep -qF "Tab/Shift-Tab: next/previous  Enter: press" ||
  fail "no key line at the bottom"
screen_has " 0%" || fail "no percentage on the progress bar"
screen_has "Please don't execute other program !!" || fail "the warning label was cut"
tmux send-keys -t "s$session" Escape
sleep 0.3
[ -s "$work/rc" ] && fail "Escape closed the main dialog"
# Shift-Tab from the start lands on the last button, EXIT; pressing it ends with 1.
tmux send-keys -t "s$session" BTab
sleep 0.2
tmux send-keys -t "s$session" Enter
[ "$(exit_code)" = "1" ] || fail "exit code after EXIT"

# At start the focus is on the first field that takes input (this computer's last octet), and
# Enter sends the default button: the program ends, as the Windows build's dialog does.
start --registry=one.reg --drive-c=c
screen_has "<[EXIT]>" || fail "main dialog not drawn"
tmux send-keys -t "s$session" 7
screen_has "[107" || fail "typing at start did not reach the focused last octet"
tmux send-keys -t "s$session" Enter
[ "$(exit_code)" = "1" ] || fail "Enter at start did not end the program through EXIT"

# Tab from the last field reaches Upgrade, which Enter then presses: the run starts (on a drive
# of its own whose temp directory takes the run's trace log).
mkdir -p "$work/run/temp"
start --registry=one.reg --drive-c=run
screen_has "<[EXIT]>" || fail "main dialog not drawn"
tmux send-keys -t "s$session" Tab Tab Tab Tab Tab
screen_has "<[Upgrade]>" || fail "five Tabs did not reach Upgrade"
tmux send-keys -t "s$session" Enter
screen_has "Catching Firmware version" || fail "Enter on Upgrade did not start a run"
tmux kill-session -t "s$session"

# A terminal too small for the main dialog says the size it needs; enlarged, it draws the dialog.
# It starts in a directory of its own: the run above may still be ending after its session was
# killed, holding its start directory as a running copy does.
session=$((session + 1))
rm -f "$work/rc"
mkdir -p "$work/small/c"
cp "$work/one.reg" "$work/small/one.reg"
tmux new-session -d -s "s$session" -x 60 -y 18 \
  "cd '$work/small' && '$tool' --ui=tui --registry=one.reg --drive-c=c; echo \$? > '$work/rc'; sleep 30"
screen_has "the dialog needs 72 x 24" || fail "the needed size was not said"
tmux resize-window -t "s$session" -x 100 -y 30 2>/dev/null || tmux resize-pane -t "s$session" -x 100 -y 30
screen_has "<[EXIT]>" || fail "not drawn after the terminal grew"
echo "tui: all checks passed"
