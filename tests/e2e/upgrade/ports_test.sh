#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The tool's local ports over a long sitting, in the demo's network (this script runs inside a
# namespace of its own):
#   long   one program start stores a package of 200 files: the data ports go once round their
#          range (2110 to 2303) and on, every PORT line naming a port the tool then listens on
#   twice  the program is started twice back to back on the demo's package: the second start
#          binds the ports the first one's connections still hold in TIME_WAIT
# Every upgrade must be confirmed. The tool's pauses are shortened by the launcher's test option.
set -euo pipefail
top="$1"
bin="$2"
mode="$3"
[ "${FLASHMOOR_IN_NETNS:-}" = "1" ] || { echo "run this through scripts/in-netns.sh" >&2; exit 2; }
work="$(mktemp -d)"
# Run records and kept logs go with the test, never to the user's own state directory.
export XDG_STATE_HOME="$work/state"
sim=""
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/run-*/out.txt; do
    [ -f "$f" ] || continue
    echo "--- $f (last lines)"; tail -20 "$f"
    echo "--- its trace log (last lines)"
    tr -d '\r' <"$(dirname "$f")/drive_c/temp/UpgradeLog.txt" 2>/dev/null | grep -v '^$' | tail -30
  done
  exit 1
}

"$top/scripts/demo-network.sh"

# start_device RUN VERSION ARGS...: a fresh device at VERSION keeping its files in RUN.
start_device() {
  local run="$1" version="$2"
  shift 2
  mkdir -p "$run/device"
  "$bin/flashmoor-devsim" --address 192.168.1.254 --storage "$run/device" \
    --journal "$run/device.jsonl" --reboot-seconds 1 --firmware-version "$version" "$@" \
    >"$run/devsim.out" 2>&1 &
  sim=$!
  for _ in $(seq 300); do
    grep -q '^flashmoor-devsim: web' "$run/devsim.out" && return 0
    kill -0 "$sim" 2>/dev/null || { cat "$run/devsim.out"; fail "the device did not start"; }
    sleep 0.1
  done
  fail "the device did not say that it listens"
}

stop_device() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  sim=""
}

# upgrade RUN: one program start in RUN/home that presses Upgrade, waits for the run's end and
# closes; its exit code says whether the device was confirmed at the new version.
upgrade() {
  local run="$1"
  mkdir -p "$run/drive_c"
  printf 'press Upgrade\nwait idle\n' >"$run/operator.txt"
  set +e
  (cd "$run/home" && timeout 300 "$bin/flashmoor" --registry="$top/scripts/demo-network.reg" \
    --drive-c="$run/drive_c" --exit-status=result --operator="$run/operator.txt" \
    --test-pause-divisor=100 </dev/null >"$run/out.txt" 2>&1)
  code=$?
  set -e
  [ "$code" = 0 ] || fail "$(basename "$run"): exit code $code, expected 0 (the upgrade confirmed)"
  grep -qF "Upgrade Firmware Successfully !" "$run/out.txt" || fail "$(basename "$run"): no success box"
}

case "$mode" in
  long)
    # A vendor's tree with the image and 199 more tiny files, each stored by a put step of its own.
    name=VENDOR_080902_REL9PB
    tree="$work/vendor"
    pkg="$tree/Firmware/$name"
    mkdir -p "$tree/Firmware/BootCode" "$pkg"
    printf 'boot' >"$tree/Firmware/BootCode/boot.bin"
    head -c 3000 /dev/urandom >"$pkg/vxWorks.z"
    steps=("Vendor upgrade script" "$name" "cd TMP" "put vxWorks.z")
    for i in $(seq -w 1 199); do
      printf 'file %s\n' "$i" >"$pkg/f$i.bin"
      steps+=("put f$i.bin")
    done
    steps+=("cd doc" "del update.htm" "bye")
    printf '%s\r\n' "${steps[@]}" >"$pkg/allftp.txt"
    run="$work/run-long"
    mkdir -p "$run/home"
    "$bin/flashmoor-mkpkg" "$tree" "$run/home" >/dev/null
    start_device "$run" USB_080902_REL9 --image-version vxWorks.z=USB_080902_REL9PB
    upgrade "$run"
    stop_device
    for i in $(seq -w 1 199); do
      cmp -s "$run/device/RFA/TMP/f$i.bin" "$pkg/f$i.bin" || fail "f$i.bin was not stored"
    done
    cmp -s "$run/device/RFA/TMP/vxWorks.z" "$pkg/vxWorks.z" || fail "the image was not stored"
    # Every PORT line names a port the device could reach: two numbers of at most 255 each, and
    # after the last port of the range the first one again.
    ports="$(grep -o '"PORT [0-9,]*' "$run/device.jsonl" | sed 's/.*,\([0-9]*\),\([0-9]*\)$/\1 \2/')"
    [ "$(wc -l <<<"$ports")" = 200 ] || fail "$(wc -l <<<"$ports") PORT commands, expected 200"
    awk '$1 > 255 || $2 > 255 { bad = 1 } END { exit bad }' <<<"$ports" ||
      fail "a PORT line names a number above 255: $(awk '$2 > 255' <<<"$ports" | head -1)"
    [ "$(sed -n 194p <<<"$ports")" = "8 255" ] && [ "$(sed -n 195p <<<"$ports")" = "8 62" ] ||
      fail "the data ports do not go round from 2303 to 2110"
    connected="$(grep '"event":"data_connection"' "$run/device.jsonl" | grep -c '"ok":true' || true)"
    [ "$connected" = 200 ] || fail "$connected data connections made, expected 200"
    echo "ports long: all 200 files stored"
    ;;
  twice)
    # The demo's package, the program started twice one right after the other, each time on a
    # device that runs the old firmware again.
    for n in 1 2; do
      run="$work/run-$n"
      mkdir -p "$run/home"
      "$top/scripts/make-demo-package.sh" --bin "$bin" "$run/home" >/dev/null
      start_device "$run" USB_080902_REL9
      upgrade "$run"
      stop_device
      grep -q '"vxWorks.z"' "$run/device.jsonl" || fail "run $n: the image was not stored"
    done
    echo "ports twice: both program starts confirmed"
    ;;
  *)
    echo "usage: $0 TOP BIN long|twice" >&2
    exit 2
    ;;
esac
