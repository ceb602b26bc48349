#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Start-up of Flashmoor.exe under Wine, one case a run (inside scripts/wine-env.sh: a namespace
# and a prefix of its own, Xvfb, the Windows version already set):
#
#   startup_wine.sh no-adapter | one-adapter | two-adapters | win98 | chinese | second-copy
#
# The network configuration comes from a registry fixture imported into Wine's registry and from
# interfaces made in the namespace with the fixture's addresses. Where the program reaches its
# main dialog or its adapter message, the trace log's start-up lines must be those the Linux build
# writes for the same fixture in the same namespace, byte for byte (the start directory line
# aside, which names each program's own directory). With FLASHMOOR_SCREENSHOT set, the one-adapter
# case saves a picture of the main dialog there.
set -euo pipefail

case_name="$1"
here="$(cd "$(dirname "$0")" && pwd)"
: "${FLASHMOOR_BIN:?}" "${FLASHMOOR_HOST_BIN:?}" "${FLASHMOOR_FIXTURES:?}" "${WINE_ENV_DIR:?}"
probe="$FLASHMOOR_BIN/../tests/winprobe.exe"
work="$WINE_ENV_DIR/work"
mkdir -p "$work"
cd "$work"
cp "$FLASHMOOR_BIN/Flashmoor.exe" .
cp "$probe" winprobe.exe
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# An interface with the address, its peer left without one, so that the address is the only one.
add_interface() {
  local n="$1" address="$2"
  ip link add "veth$n" type veth peer name "peer$n"
  ip addr add "$address" dev "veth$n"
  ip link set "veth$n" up
  ip link set "peer$n" up
}

import_registry() {
  timeout 60 wine reg import "$FLASHMOOR_FIXTURES/registry/$1" >/dev/null 2>&1 ||
    { echo "reg import $1 failed" >&2; exit 1; }
  timeout 60 wineserver -w
}

program_pid=""
start_program() {
  WINEDEBUG=-all wine Flashmoor.exe >program.out 2>&1 &
  program_pid=$!
}

# Sets exit_code to the program's, waiting at most 30 s.
exit_code=""
await_exit() {
  local i
  for i in $(seq 300); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$program_pid" 2>/dev/null; then
    echo "the program did not end" >&2
    kill "$program_pid"
  fi
  exit_code=0
  wait "$program_pid" || exit_code=$?
}

await_window() {
  timeout 40 wine winprobe.exe wait "$1" 30000 || { fail "no window \"$1\""; return 1; }
}

dump() {
  timeout 20 wine winprobe.exe dump "$1" | tr -d '\r'
}

# "id class visible enabled [text]" of one control in a dump.
control() {
  grep -E "^$2 " <<<"$1" | head -1
}

expect_control_text() {
  local dump_text="$1" id="$2" text="$3" line
  line="$(control "$dump_text" "$id")"
  case "$line" in
    *"[$text]") ;;
    *) fail "control $id shows '${line}', not [$text]" ;;
  esac
}

click() {
  timeout 20 wine winprobe.exe click "$1" "$2"
}

# The start-up lines of a trace log: up to the main dialog's initialisation (or to the line that
# $cut_at names), or all of a run that ends at start-up; the start directory line without its
# directory.
cut_at="Flashmoor: EnableUI in 0"
startup_lines() {
  sed -e 's/^\(Flashmoor: PROC_PROF.HomeDorectory = \).*$/\1<start directory>/' "$1" |
    awk -v cut="$cut_at" 'index($0, cut) == 1 { exit } { print }'
}

# Runs the Linux build on the same fixture in this namespace, under the same program name.
linux_log() {
  local fixture="$1"; shift
  local dir="$work/linux"
  rm -rf "$dir"
  mkdir -p "$dir/drive"
  cp "$FLASHMOOR_HOST_BIN/flashmoor" "$dir/Flashmoor"
  (cd "$dir" && timeout 30 ./Flashmoor --ui=plain --drive-c="$dir/drive" \
     --registry="$FLASHMOOR_FIXTURES/registry/$fixture" "$@" </dev/null >linux.out 2>&1) || true
  echo "$dir/drive/temp/UpgradeLog.txt"
}

compare_with_linux() {
  local fixture="$1"; shift
  local windows_log="$WINEPREFIX/drive_c/temp/UpgradeLog.txt" linux
  linux="$(linux_log "$fixture" "$@")"
  [ -f "$windows_log" ] || { fail "no trace log under Wine"; return; }
  [ -f "$linux" ] || { fail "no trace log from the Linux build"; return; }
  startup_lines "$windows_log" >windows.lines
  startup_lines "$linux" >linux.lines
  if ! cmp -s windows.lines linux.lines; then
    fail "the start-up trace differs from the Linux build's (< Windows, > Linux):"
    diff <(cat -A windows.lines) <(cat -A linux.lines) >&2 || true
  fi
}

expect_exit() {
  await_exit
  [ "$exit_code" = "$1" ] || fail "exit code $exit_code, not $1"
}

case "$case_name" in
  no-adapter)
    import_registry startup-empty.reg
    start_program
    if await_window Error; then
      d="$(dump Error)"
      expect_control_text "$d" 65535 \
        "It doesn't have any active Network Adapter , Please check Network Adapter setting !"
      click Error 1
    fi
    expect_exit 0
    compare_with_linux startup-empty.reg
    ;;
  one-adapter)
    add_interface 0 10.0.0.5/8
    import_registry startup-nt-two.reg  # of its two interfaces only the second is active
    start_program
    if await_window "Flashmoor V1.02u"; then
      d="$(dump "Flashmoor V1.02u")"
      # The computer's fields show the device's network with the computer's own last octet.
      for pair in 1172=10 1258=0 1194=0 1253=5 1132=10 1133=0 1134=0 1135=1 \
                  1225="Upgrade Firmware Status" 8=EXIT 1235=Upgrade; do
        expect_control_text "$d" "${pair%%=*}" "${pair#*=}"
      done
      if [ -n "${FLASHMOOR_SCREENSHOT:-}" ]; then
        # The dialog's own X window (Wine draws its frame itself here).
        wid="$(timeout 10 xdotool search --onlyvisible --name '^Flashmoor V1.02u' | head -1)"
        mkdir -p "$(dirname "$FLASHMOOR_SCREENSHOT")"
        { [ -n "$wid" ] && timeout 20 import -window "$wid" "$FLASHMOOR_SCREENSHOT"; } ||
          fail "no screenshot of the main dialog"
      fi
      # Neither Escape nor the caption's close box ends the dialog: only its Close button does.
      timeout 10 xdotool key Escape
      timeout 20 wine winprobe.exe close "Flashmoor V1.02u"
      sleep 1
      kill -0 "$program_pid" 2>/dev/null && await_window "Flashmoor V1.02u" ||
        fail "Escape or the close box ended the main dialog"
      click "Flashmoor V1.02u" 8
    fi
    expect_exit 1
    compare_with_linux startup-nt-two.reg
    ;;
  two-adapters)
    add_interface 0 192.168.1.11/24
    add_interface 1 10.0.0.5/8
    import_registry startup-nt-two.reg
    start_program
    if await_window "Flashmoor : please select"; then
      d="$(dump "Flashmoor : please select")"
      grep -q '^item 0 \[Fast NIC' <<<"$d" || fail "no first adapter in the list: $d"
      grep -q '^item 1 \[Second NIC' <<<"$d" || fail "no second adapter in the list: $d"
      timeout 20 wine winprobe.exe choose "Flashmoor : please select" 1160 1
      click "Flashmoor : please select" 1
      if await_window "Flashmoor V1.02u"; then
        d="$(dump "Flashmoor V1.02u")"
        for pair in 1253=5 1132=10 1135=1; do
          expect_control_text "$d" "${pair%%=*}" "${pair#*=}"
        done
        click "Flashmoor V1.02u" 8
      fi
    fi
    expect_exit 1
    # Up to the operator's first touch of the list: what follows depends on how the choice was
    # made (the probe selects directly; the Linux operator focuses, opens and closes the list).
    echo "adapter 2" >choice.txt
    cut_at="Flashmoor: Select Netwrok Adapter"
    compare_with_linux startup-nt-two.reg --operator="$work/choice.txt"
    ;;
  win98)
    add_interface 0 192.168.1.11/24
    import_registry startup-9x.reg
    start_program
    if await_window "Flashmoor V1.02u"; then
      d="$(dump "Flashmoor V1.02u")"
      for pair in 1172=192 1258=168 1194=1 1253=11 1135=254; do
        expect_control_text "$d" "${pair%%=*}" "${pair#*=}"
      done
      click "Flashmoor V1.02u" 8
    fi
    expect_exit 1
    compare_with_linux startup-9x.reg --os-version=4.10.9x
    ;;
  second-copy)
    # A second copy started in the same directory while the first shows its main dialog: it says
    # so and ends with 4, leaving the first's trace log as it was; the lock file goes with the
    # first copy.
    add_interface 0 10.0.0.5/8
    import_registry startup-nt-two.reg
    start_program
    first_pid="$program_pid"
    if await_window "Flashmoor V1.02u"; then
      [ -e Flashmoor.lock ] || fail "the first copy holds no lock file"
      log="$WINEPREFIX/drive_c/temp/UpgradeLog.txt"
      lines_before="$(wc -l <"$log")"
      WINEDEBUG=-all wine Flashmoor.exe >second.out 2>&1 &
      program_pid=$!
      if await_window Error; then
        d="$(dump Error)"
        grep -qF "[Another copy of this program is running in this directory (" <<<"$(control "$d" 65535)" ||
          fail "the second copy's box says: $(control "$d" 65535)"
        click Error 1
      fi
      expect_exit 4
      [ "$(wc -l <"$log")" = "$lines_before" ] || fail "the second copy wrote to the first's log"
      kill -0 "$first_pid" 2>/dev/null || fail "the first copy ended"
      program_pid="$first_pid"
      click "Flashmoor V1.02u" 8
    fi
    expect_exit 1
    timeout 60 wineserver -w
    [ ! -e Flashmoor.lock ] || fail "the lock file stayed behind"
    ;;
  chinese)
    # The log cannot be created (a directory holds its name): the box says so with the Traditional
    # Chinese caption (Big5), then start-up goes on and ends with the no-adapter box in English.
    import_registry startup-empty.reg
    mkdir -p "$WINEPREFIX/drive_c/temp/UpgradeLog.txt"
    start_program
    caption='hex:bff9bb7e'  # the catalogue's Big5 bytes, as the program passes them
    if await_window "$caption"; then
      d="$(dump "$caption")"
      expect_control_text "$d" 65535 "can not create upgrade log file"
      click "$caption" 1
    fi
    if await_window Error; then
      click Error 1
    fi
    expect_exit 0
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$case_name: $failures failure(s)" >&2
  exit 1
fi
echo "$case_name: ok"
