#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One upgrade under Wine operated through the X server, as a person at the screen would: the
# device's address typed into its fields, "Upgrade" clicked with the pointer, the success box
# answered with Enter and the dialog closed with its button (inside scripts/wine-env.sh).
#
#   upgrade_input.sh
#
# The device answers slowly, so that the upload lasts long enough to be photographed; with
# FLASHMOOR_SCREENSHOT set the picture of the dialog during the upload is kept there.
#
# What the input needs here: no window manager and no `xdotool windowfocus`. The harness runs
# Wine unmanaged (X11 Driver "Managed"=N), and Wine then gives the X input focus itself to the
# Win32 window it activates, a moment after the window maps, wherever the pointer is. A key
# sent before that is lost, so each key waits until the X focus is the window meant. Win32
# screen coordinates (GetWindowRect) are the X screen's, so a control's centre is where to click.
set -euo pipefail
top="$(cd "$(dirname "$0")/../../.." && pwd)"
# shellcheck source=tests/windows/upgrade_common.sh
. "$top/tests/windows/upgrade_common.sh"
journal="$work/device.jsonl"
main="Flashmoor V1.02u"

probe() { timeout 40 wine "$work/winprobe.exe" "$@"; }
# winprobe's own waits, their last argument (ms) long, with room for Wine to start the probe.
probe_wait() {
  local ms="${*: -1}"
  timeout $((ms / 1000 + 30)) wine "$work/winprobe.exe" "$@"
}
dump() { probe dump "$main" | tr -d '\r'; }

# Waits, at most SECONDS, for the device's journal to hold a line with TEXT.
await_journal() {
  local text="$1" seconds="$2"
  for _ in $(seq $((seconds * 10))); do
    grep -qF -- "$text" "$journal" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# The X window of the visible top-level window whose caption starts with CAPTION, once it has
# the X input focus (at most 20 s).
focused_window() {
  local caption="$1" wid
  wid="$(timeout 20 xdotool search --sync --onlyvisible --name "^$caption" | head -1)" || true
  [ -n "$wid" ] || return 1
  for _ in $(seq 200); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$wid" ] && { echo "$wid"; return 0; }
    sleep 0.1
  done
  return 1
}

# Moves the pointer to the centre of control ID of the main dialog and clicks there.
click_control() {
  local xy
  xy="$(probe rect "$main" "$1" | tr -d '\r' | awk 'NF == 6 { print $5, $6 }')"
  [ -n "$xy" ] || fail "no place for control $1"
  # shellcheck disable=SC2086  # "x y"
  xdotool mousemove --sync $xy click 1
}

expect_fields() {
  local d="$1" pair line
  shift
  for pair in "$@"; do
    line="$(grep -E "^${pair%%=*} " <<<"$d" | head -1)"
    case "$line" in
      *"[${pair#*=}]") ;;
      *) fail "control ${pair%%=*} shows '$line', not [${pair#*=}]" ;;
    esac
  done
}

"$top/scripts/demo-network.sh"

# Every answer of the device waits 1.5 s: after the image's STOR at least four FTP replies are
# still to come before QUIT, some 6 s of upload for the picture, well inside the tool's watchdogs.
"$FLASHMOOR_HOST_BIN/flashmoor-devsim" --address 192.168.1.254 --storage "$work/device" \
  --journal "$journal" --reboot-seconds 3 --reply-delay-ms 1500 --firmware-version USB_080902_REL9 \
  >"$work/devsim.out" 2>&1 &
sim=$!
home="$work/home"
"$top/scripts/make-demo-package.sh" --bin "$FLASHMOOR_HOST_BIN" "$home" >/dev/null
cp "$FLASHMOOR_BIN/arj32.exe" "$home/e5"
cp "$FLASHMOOR_BIN/Flashmoor.exe" "$home/"
cp "$FLASHMOOR_BIN/../tests/winprobe.exe" "$work/"

timeout 60 wine reg import "$FLASHMOOR_FIXTURES/registry/startup-nt-two.reg" >/dev/null 2>&1
timeout 60 wineserver -w

cd "$home"
WINEDEBUG=-all wine Flashmoor.exe >"$work/program.out" 2>&1 &
program=$!
probe_wait wait "$main" 30000 || fail "no main dialog"
wid="$(focused_window "$main")" || fail "the main dialog never got the X input focus"

# The device's four fields emptied with the keyboard: the computer's first three octets follow
# them, since every keystroke notifies the dialog.
click_control 1132
xdotool key End shift+Home BackSpace Tab BackSpace Tab BackSpace Tab BackSpace
probe_wait is "$main" 1135 "" 10000 || fail "the keys did not empty the device's fields"
expect_fields "$(dump)" 1132= 1133= 1134= 1135= 1172= 1258= 1194= 1253=11

# The address typed in, each octet moving on with Tab as an operator does.
click_control 1132
# (`xdotool type` takes all its arguments as the text: one call an octet.)
xdotool type 192
for octet in 168 1 254; do
  xdotool key Tab
  xdotool type "$octet"
done
probe_wait is "$main" 1135 254 10000 || fail "the typed address did not arrive"
expect_fields "$(dump)" 1132=192 1133=168 1134=1 1135=254 1172=192 1258=168 1194=1 1253=11

click_control 1235
probe_wait text "$main" 1223 "Catching Firmware version" 20000 || fail "the click did not start a run"

# The image is on its way to the device (its STOR arrived, its replies are still held back).
await_journal '"line":"STOR vxWorks.z' 240 || fail "the image's upload never began"
shot="${FLASHMOOR_SCREENSHOT:-$work/upload.png}"
mkdir -p "$(dirname "$shot")"
timeout 20 import -window "$wid" "$shot" || fail "no screenshot of the upload"
# The picture shows the upload only if it was still going on once the picture was taken.
! grep -qF '"line":"QUIT' "$journal" || fail "the upload had ended before the screenshot"
status="$(dump | grep -E '^1223 ')"
case "$status" in
  *"Start to upload firmware file ......"*) ;;
  *) fail "the status box did not show the upload: $status" ;;
esac

probe_wait wait Successfully 240000 || fail "no success box"
probe dump Successfully | tr -d '\r' | grep -qF "[Upgrade Firmware Successfully !]" ||
  fail "the success box says something else"
focused_window Successfully >/dev/null || fail "the success box never got the X input focus"
xdotool key Return
probe_wait gone Successfully 20000 || fail "Enter did not answer the success box"

# Idle again: the Close button ("EXIT") takes the click.
for _ in $(seq 100); do
  dump | grep -q '^8 Button 1 1 ' && break
  sleep 0.1
done
click_control 8
code=0
for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && { kill "$program"; fail "the click on EXIT did not end the program"; }
wait "$program" || code=$?
[ "$code" = 1 ] || fail "exit code $code, not 1"

grep -q '"event":"file_stored"' "$journal" || fail "the image was not stored"
grep -q '"event":"reboot"' "$journal" || fail "the device was not rebooted"
grep -qF "Upgrade Complete" "$log" || fail "the trace log does not end the run as complete"
echo "upgrade under Wine by keyboard and pointer: all checks passed"
