#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the delivery for Windows operators from a windows build:
#
#   scripts/package-windows.sh [--build DIR] [--out DIR]
#
#   --build DIR   a windows build whose bin/ holds Flashmoor.exe and arj32.exe, taken as it
#                 is; without it the windows preset (build/windows) is configured and its two
#                 programs built first
#   --out DIR     where the zip is written (default: the build directory)
#
# Writes OUT/Flashmoor-<version>-win32.zip, <version> being the CMake project version. The zip
# holds one folder Flashmoor-<version>-win32 with Flashmoor.exe, e5 (arj32.exe, the extractor a
# package made for Windows uses; both without debugging information), a sample ISP.txt,
# README.txt for the operator, LICENSE.txt (the Apache License 2.0) and THIRD-PARTY.txt (the
# licences of the compiler's runtime linked into both programs), all four CR LF. Built twice from
# the same commit with the same SOURCE_DATE_EPOCH, the zip is the same byte for byte
# (scripts/check-reproducible.sh).
# The firmware package "files" is not in it: the maker makes it with flashmoor-mkpkg
# (README.txt, docs/arj-package.md) and ships it beside the tool. Prints the zip's path.
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build/windows"
preset=1
for a in "$@"; do [ "$a" != --build ] || preset=0; done
# shellcheck source=scripts/lib/package-common.sh
. "$top/scripts/lib/package-common.sh"
command -v python3 >/dev/null || { echo "package-windows: python3 is missing (scripts/install-deps.sh)" >&2; exit 1; }
if [ "$preset" = 1 ]; then
  # The zip needs only these two programs, which the windows preset builds without the host
  # tools its tests use. Their output goes to stderr: stdout is the zip's path.
  (cd "$top" && cmake --preset windows >&2 && cmake --build --preset windows --target flashmoor arj32 >&2)
fi

cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "package-windows: no $cache: configure the windows preset" >&2; exit 1; }
version="$(cache_setting CMAKE_PROJECT_VERSION)"
prefix="$(cache_setting FLASHMOOR_MAKER_PREFIX)"
[ -n "$version" ] && [ -n "$prefix" ] || { echo "package-windows: $cache lacks the version or the maker prefix" >&2; exit 1; }
for p in Flashmoor.exe arj32.exe; do
  [ -f "$build/bin/$p" ] || { echo "package-windows: no $build/bin/$p: build the windows preset" >&2; exit 1; }
done

name="Flashmoor-$version-win32"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dir="$work/$name"
mkdir -p "$dir"
cp "$build/bin/Flashmoor.exe" "$dir/Flashmoor.exe"
cp "$build/bin/arj32.exe" "$dir/e5"
# Operators get the programs without their debugging information.
strip_tool="$(cache_setting CMAKE_STRIP)"
if [ -n "$strip_tool" ] && [ -x "$strip_tool" ]; then
  "$strip_tool" --strip-debug "$dir/Flashmoor.exe" "$dir/e5"
fi
# Notepad wants CR LF.
crlf() { sed 's/\r$//; s/$/\r/'; }
printf 'ISP_DIR=1\nAnnex=A\n' | crlf >"$dir/ISP.txt"
sed -e "s/@VERSION@/$version/g" -e "s/@MAKER_PREFIX@/$prefix/g" \
  "$top/packaging/windows/README.txt.in" | crlf >"$dir/README.txt"
crlf <"$top/LICENSE" >"$dir/LICENSE.txt"
crlf <"$top/packaging/windows/THIRD-PARTY.txt" >"$dir/THIRD-PARTY.txt"

# The entries' time: the commit's, unless the caller gives one.
# shellcheck source=scripts/lib/release-build.sh
. "$top/scripts/lib/release-build.sh"
source_date_epoch "$top"
mkdir -p "$out"
zipfile="$(cd "$out" && pwd)/$name.zip"
rm -f "$zipfile"
# The same inputs give the same zip, byte for byte: the entries sorted by name, each dated
# SOURCE_DATE_EPOCH,
# fixed permissions (programs and the folder 0755, texts 0644) and no extra fields.
python3 - "$zipfile" "$work" "$name" "$SOURCE_DATE_EPOCH" <<'ZIP'
import os
import sys
import time
import zipfile

zip_path, work, name, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip cannot date before 1980
programs = {"Flashmoor.exe", "e5"}


def entry(arcname, mode):
    info = zipfile.ZipInfo(arcname, date_time=stamp)
    info.create_system = 3  # Unix, so that the permissions below are the ones read back
    info.external_attr = mode << 16
    return info


with zipfile.ZipFile(zip_path, "w") as z:
    folder = entry(name + "/", 0o40755)
    folder.external_attr |= 0x10  # the MS-DOS directory bit
    z.writestr(folder, b"")
    for file in sorted(os.listdir(os.path.join(work, name))):
        with open(os.path.join(work, name, file), "rb") as f:
            data = f.read()
        mode = 0o100755 if file in programs else 0o100644
        z.writestr(entry(name + "/" + file, mode), data, compress_type=zipfile.ZIP_DEFLATED,
                   compresslevel=9)
ZIP
echo "$zipfile"
