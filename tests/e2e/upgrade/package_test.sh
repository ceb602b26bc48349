#!/usr/bin/env bash
# A package someone built, run through the demo before it meets a real device: a vendor's tree
# whose image carries no simulator header, given to the demo as the tree and as the built package
# (files and e5), each run in a namespace of its own as scripts/demo.sh makes it; and a broken tree
# that the demo refuses before any device starts.
set -euo pipefail
top="$1"
bin="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/run-*/out.txt; do echo "--- $f"; cat "$f"; done
  exit 1
}

# The vendor's tree: its image is plain bytes, without the header the simulator reads.
name=VENDOR_080902_REL9PB
pkg="$work/vendor/Firmware/$name"
mkdir -p "$work/vendor/Firmware/BootCode" "$pkg/1"
printf 'boot' >"$work/vendor/Firmware/BootCode/boot.bin"
head -c 20000 /dev/urandom >"$pkg/vxWorks.z"
printf 'oem=vendor\r\n' >"$pkg/1/oem.cfg"
printf '%s\r\n' "Vendor upgrade script" "$name" "cd TMP" "put vxWorks.z" "ChangeToOEM" \
  "put oem.cfg" "ChangeToFW" "cd doc" "del update.htm" "bye" >"$pkg/allftp.txt"

demo() {  # demo RUN ARGS...: the demo in a fresh namespace, its files kept in $work/run-RUN
  local run="$work/run-$1"
  shift
  mkdir -p "$run"
  set +e
  (cd "$work" && FLASHMOOR_DEMO_DIR="$run" FLASHMOOR_DEMO_BIN="$bin" FLASHMOOR_DEMO_CALLER_DIR="$work" \
    timeout 300 "$top/scripts/in-netns.sh" "$top/scripts/demo-in-netns.sh" "$@" </dev/null \
    >"$run/out.txt" 2>&1)
  code=$?
  set -e
}

upgraded() {  # upgraded RUN: the run confirmed the vendor's image on the device
  local run="$work/run-$1"
  [ "$code" = 0 ] || fail "$1: exit code $code, expected 0"
  grep -qF 'st_sw_ver = "USB_080902_REL9PB"' "$run/out.txt" || fail "$1: the device does not report the new firmware"
  grep -q '"event":"firmware_image".*"source":"image-version"' "$run/device.jsonl" ||
    fail "$1: the image's version did not come from --image-version"
  cmp -s "$run/device/RFA/TMP/vxWorks.z" "$pkg/vxWorks.z" || fail "$1: the stored image differs from the vendor's"
  grep -q '"name":"oem.cfg"' "$run/device.jsonl" || fail "$1: the ISP file was not stored"
}

# The tree, packed by the demo (a relative path, from where the demo was started).
demo tree --package vendor
upgraded tree

# The package built beforehand: files and e5.
"$bin/flashmoor-mkpkg" "$work/vendor" "$work/built" >/dev/null
demo built --package "$work/built" --image-version "vxWorks.z=USB_080902_REL9PB"
upgraded built

# A broken tree is refused with the builder's messages before a device starts.
sed -i '/^bye/d' "$pkg/allftp.txt"
rm "$pkg/1/oem.cfg"
demo broken --package vendor
[ "$code" != 0 ] || fail "broken: the demo ran a tree without a bye step"
grep -qF "allftp.txt: no bye step" "$work/run-broken/out.txt" || fail "broken: no message for the missing bye step"
grep -qF "allftp.txt:6: put oem.cfg: no file Firmware/$name/1/oem.cfg" "$work/run-broken/out.txt" ||
  fail "broken: no message for the missing ISP file"
[ ! -e "$work/run-broken/device.jsonl" ] || fail "broken: a device was started"
echo "package demo: all checks passed"
