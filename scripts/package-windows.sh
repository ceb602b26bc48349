#!/usr/bin/env bash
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
# package made for Windows uses; both without debugging information), a sample ISP.txt and
# README.txt for the operator (both CR LF).
# The firmware package "files" is not in it: the maker makes it with flashmoor-mkpkg
# (README.txt, docs/arj-package.md) and ships it beside the tool. Prints the zip's path.
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build/windows"
preset=1
for a in "$@"; do [ "$a" != --build ] || preset=0; done
# shellcheck source=scripts/lib/package-common.sh
. "$top/scripts/lib/package-common.sh"
command -v zip >/dev/null || { echo "package-windows: zip is missing (scripts/install-deps.sh)" >&2; exit 1; }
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
# Fixed times and no extra attributes, so that the same inputs give the same zip.
touch -d '2000-01-01 00:00:00 UTC' "$dir" "$dir"/*

mkdir -p "$out"
zipfile="$(cd "$out" && pwd)/$name.zip"
rm -f "$zipfile"
(cd "$work" && TZ=UTC zip -q -X "$zipfile" "$name/" "$name/Flashmoor.exe" "$name/e5" \
  "$name/ISP.txt" "$name/README.txt")
echo "$zipfile"
