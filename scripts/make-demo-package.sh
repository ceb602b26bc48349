#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds a firmware package for the device simulator: "files" (the garbled archive) and "e5"
# (the extractor) in OUTDIR, ready to be placed beside the tool.
#
# Usage: scripts/make-demo-package.sh [options] OUTDIR
#   --name NAME           package directory name, which names the version to install
#                         (default 080902_REL9PB)
#   --image-version TEXT  version the simulator reports after it has rebooted with the image
#                         (default: derived from NAME, "USB_080902_REL9PB", "ADSL_4.1.0.14", ...)
#   --image-size BYTES    the simulated image's payload size (default 5000), for a long transfer
#   --isp DIR             add the ISP sub-directory DIR with AnnexA and AnnexB, and the script
#                         steps that store their files
#   --crlf                script lines end with CR LF, as a script written on Windows
#   --password PW         archive password (default: the builder's, which is the tool's default)
#   --bin DIR             where flashmoor-mkpkg and arj32 are (default build/default/bin)
#   --script-only         write only the upgrade script, to the file OUTDIR (no build needed)
#
# The tree written is the one tests/support/firmware_tree.h writes:
#   Firmware/BootCode/{boot.bin,bootver.txt}
#   Firmware/NAME/allftp.txt      two header lines, then cd TMP, put vxWorks.z, [ISP steps],
#                                 cd doc, del update.htm, bye
#   Firmware/NAME/vxWorks.z       a simulated image (docs/firmware-image.md) of the version
#   Firmware/NAME/DIR/...         with --isp
# Build the default preset first.
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
name="080902_REL9PB"
image_version=""
image_size=5000
isp=""
crlf=0
password=""
script_only=0
bin="$top/build/default/bin"
out=""

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | grep -v SPDX-License-Identifier | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --name) name="${2:?}"; shift 2 ;;
    --image-version) image_version="${2:?}"; shift 2 ;;
    --image-size) image_size="${2:?}"; shift 2 ;;
    --isp) isp="${2:?}"; shift 2 ;;
    --crlf) crlf=1; shift ;;
    --password) password="${2:?}"; shift 2 ;;
    --bin) bin="${2:?}"; shift 2 ;;
    --script-only) script_only=1; shift ;;
    -h|--help) usage ;;
    -*) echo "unknown option: $1" >&2; usage ;;
    *) [ -z "$out" ] || usage; out="$1"; shift ;;
  esac
done
[ -n "$out" ] || usage
case "$image_size" in ''|*[!0-9]*) echo "--image-size takes a number of bytes" >&2; usage ;; esac
[ "$script_only" = 1 ] || [ -x "$bin/flashmoor-mkpkg" ] || { echo "no $bin/flashmoor-mkpkg: build the default preset" >&2; exit 1; }

if [ -z "$image_version" ]; then
  case "$name" in
    *080902_REL9*) image_version="USB_080902_REL9${name##*080902_REL9}" ;;
    *032002_REL9*) image_version="USB_032002_REL9${name##*032002_REL9}" ;;
    *4.1.0.14*) image_version="ADSL_4.1.0.14" ;;
    *4.1.0.9*) image_version="ADSL_4.1.0.9" ;;
    *) image_version="$name" ;;
  esac
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
pkg="$tree/Firmware/$name"
mkdir -p "$tree/Firmware/BootCode" "$pkg"

# Pattern bytes, so that every chunk of a transfer differs.
pattern() { # SIZE SEED
  awk -v n="$1" -v s="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%c", (i * 31 + s + int(i / 251)) % 256 }'
}
LC_ALL=C pattern 2048 7 >"$tree/Firmware/BootCode/boot.bin"
printf 'BootCode 1.04\r\n' >"$tree/Firmware/BootCode/bootver.txt"

steps=("Firmware upgrade script" "Package $name"
       "; the steps below run in order; lines holding a semicolon are remarks"
       "cd TMP" "put vxWorks.z")
if [ -n "$isp" ]; then
  steps+=("ChangeToOEM" "put oem.cfg" "ChangeToAnnex" "put adsl.bin" "ChangeToFW")
  mkdir -p "$pkg/$isp/AnnexA" "$pkg/$isp/AnnexB"
  printf 'oem=generic\r\n' >"$pkg/$isp/oem.cfg"
  LC_ALL=C pattern 700 10 >"$pkg/$isp/AnnexA/adsl.bin"
  LC_ALL=C pattern 900 11 >"$pkg/$isp/AnnexB/adsl.bin"
fi
steps+=("" "cd doc" "del update.htm" "bye")
end=$'\n'
[ "$crlf" = 1 ] && end=$'\r\n'
for line in "${steps[@]}"; do printf '%s%s' "$line" "$end"; done >"$pkg/allftp.txt"
if [ "$script_only" = 1 ]; then
  cp "$pkg/allftp.txt" "$out"
  exit 0
fi

LC_ALL=C pattern "$image_size" 1 >"$work/payload"
"$bin/flashmoor-mkpkg" --image "$image_version" "$work/payload" "$pkg/vxWorks.z"

mkdir -p "$out"
args=()
[ -n "$password" ] && args+=(--password "$password")
# The package is made for installations that choose its ISP directory and an annex.
[ -n "$isp" ] && args+=(--isp "$isp" --annex A --annex B)
"$bin/flashmoor-mkpkg" "${args[@]}" "$tree" "$out"
echo "package $name (device reports \"$image_version\" after the upgrade) in $out: files, e5"
