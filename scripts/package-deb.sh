#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package of the Linux programs from a release build of their own:
#
#   scripts/package-deb.sh [--build DIR] [--out DIR]
#
#   --build DIR   the build directory (default build/package-deb): release, tests off
#   --out DIR     where the package is written (default: the build directory)
#
# Writes OUT/flashmoor_<version>_amd64.deb, <version> being the CMake project version: flashmoor,
# flashmoor-devsim, flashmoor-mkpkg and arj32 in /usr/bin (stripped), their man pages, the tool's
# bash completion, the copyright file, a README for a real modem and the example network
# configurations; dpkg-shlibdeps names the libraries they need (packaging/deb/pack.sh). The build
# and the package take their times from SOURCE_DATE_EPOCH (default: the commit's time), so the
# same commit gives the same package. Prints the package's path. Install it with:
# sudo apt install ./flashmoor_<version>_amd64.deb
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build/package-deb"
# shellcheck source=scripts/lib/package-common.sh
. "$top/scripts/lib/package-common.sh"
for tool in cmake dpkg-deb dpkg-shlibdeps scdoc; do
  command -v "$tool" >/dev/null || { echo "package-deb: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
# shellcheck source=scripts/lib/release-build.sh
. "$top/scripts/lib/release-build.sh"
source_date_epoch "$top"

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$top" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DFLASHMOOR_TESTS=OFF \
  -DFLASHMOOR_MANPAGES=ON >/dev/null
cmake --build "$build" -j"${FLASHMOOR_BUILD_JOBS:-4}" >&2
"$top/packaging/deb/pack.sh" "$build" "$out"
