#!/usr/bin/env bash
# Builds the Debian package of the Linux programs from a release build of their own:
#
#   scripts/package-deb.sh [--build DIR] [--out DIR]
#
#   --build DIR   the build directory (default build/package-deb): release, tests off
#   --out DIR     where the package is written (default: the build directory)
#
# Writes OUT/flashmoor_<version>_amd64.deb, <version> being the CMake project version: flashmoor,
# flashmoor-devsim, flashmoor-mkpkg and arj32 in /usr/bin (stripped), their man pages, the tool's
# bash completion and the copyright file; dpkg-shlibdeps names the libraries they need. Prints the
# package's path. Install it with: sudo apt install ./flashmoor_<version>_amd64.deb
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build/package-deb"
# shellcheck source=scripts/lib/package-common.sh
. "$top/scripts/lib/package-common.sh"
for tool in cmake cpack dpkg-deb dpkg-shlibdeps scdoc; do
  command -v "$tool" >/dev/null || { echo "package-deb: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$top" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DFLASHMOOR_TESTS=OFF \
  -DFLASHMOOR_MANPAGES=ON >/dev/null
cmake --build "$build" -j"${FLASHMOOR_BUILD_JOBS:-4}" >&2
mkdir -p "$out"
out="$(cd "$out" && pwd)"
(cd "$build" && cpack -G DEB -B "$out" >&2)
rm -rf "$out/_CPack_Packages"
version="$(cache_setting CMAKE_PROJECT_VERSION)"
deb="$out/flashmoor_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package-deb: cpack wrote no $deb" >&2; exit 1; }
echo "$deb"
