#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A package someone built, run through the demo before it meets a real device: a vendor's tree
# whose image carries no simulator header, given to the demo as the tree and as the built package
# (files and e5), each run in a namespace of its own as scripts/demo.sh makes it; a tree with ISP
# and annex directories, refused without the maker's ISP.txt and run with it; and a broken tree
# that the demo refuses before any device starts.
set -euo pipefail
top="$1"
bin="$2"
work="$(mktemp -d)"
# Run records and kept logs go with the test, never to the user's own state directory.
export XDG_STATE_HOME="$work/state"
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

# A tree with ISP and annex directories: without an ISP.txt the tool would take ISP directory 1,
# which this tree lacks, so the demo refuses it before a device starts; with the maker's ISP.txt
# the run stores the files of the annex it chooses.
name2=Telco_080902_REL9PB
pkg2="$work/vendor2/Firmware/$name2"
mkdir -p "$work/vendor2/Firmware/BootCode" "$pkg2/Telco/AnnexA" "$pkg2/Telco/AnnexB"
printf 'boot' >"$work/vendor2/Firmware/BootCode/boot.bin"
cp "$pkg/vxWorks.z" "$pkg2/vxWorks.z"
printf 'oem=telco\r\n' >"$pkg2/Telco/oem.cfg"
head -c 700 /dev/urandom >"$pkg2/Telco/AnnexA/adsl.bin"
head -c 900 /dev/urandom >"$pkg2/Telco/AnnexB/adsl.bin"
printf '%s\r\n' "Vendor upgrade script" "$name2" "cd TMP" "put vxWorks.z" "ChangeToOEM" \
  "put oem.cfg" "ChangeToAnnex" "put adsl.bin" "ChangeToFW" "cd doc" "del update.htm" "bye" \
  >"$pkg2/allftp.txt"
demo no-profile --package vendor2
[ "$code" != 0 ] || fail "no-profile: the demo ran a tree the tool would refuse without ISP.txt"
grep -qF "allftp.txt:5: ChangeToOEM: no directory Firmware/$name2/1 (ISP directory \"1\")" \
  "$work/run-no-profile/out.txt" || fail "no-profile: no message for the ISP directory the tool would take"
[ ! -e "$work/run-no-profile/device.jsonl" ] || fail "no-profile: a device was started"
printf 'ISP_DIR=Telco\r\nAnnex=B\r\n' >"$work/isp.txt"
demo profile --package vendor2 --isp-profile isp.txt
[ "$code" = 0 ] || fail "profile: exit code $code, expected 0"
cmp -s "$work/run-profile/device/RFA/TMP/adsl.bin" "$pkg2/Telco/AnnexB/adsl.bin" ||
  fail "profile: the device did not get the annex B file"
grep -q '"name":"oem.cfg"' "$work/run-profile/device.jsonl" || fail "profile: the ISP file was not stored"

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
