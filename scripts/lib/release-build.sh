# SPDX-License-Identifier: Apache-2.0
# Sourced by scripts/release.sh and scripts/check-reproducible.sh: how a release's artefacts are
# built, so that a check builds them exactly as a release does.
#
#   source_date_epoch TOP
#       Sets and exports SOURCE_DATE_EPOCH unless the caller has: the time of TOP's commit in a
#       git checkout; in an unpacked source tarball (git archive dates every file by the commit)
#       the time of TOP/CMakeLists.txt.
#   build_artefact zip|deb SRC BUILD OUT [JOBS]
#       Configures and builds SRC in BUILD and writes OUT/Flashmoor-<version>-win32.zip (the
#       windows preset's settings, tests left out: the programs the suite tests under Wine) or
#       OUT/flashmoor_<version>_<arch>.deb (scripts/package-deb.sh: a release build). Prints the
#       artefact's path.

source_date_epoch() {
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(git -C "$1" log -1 --format=%ct 2>/dev/null || stat -c %Y "$1/CMakeLists.txt")"
  fi
  export SOURCE_DATE_EPOCH
}

build_artefact() {
  local kind="$1" src="$2" build="$3" out="$4" jobs="${5:-4}"
  case "$kind" in
    zip)
      cmake -S "$src" -B "$build" -G Ninja --toolchain "$src/cmake/toolchain-mingw.cmake" \
        -DCMAKE_BUILD_TYPE=Debug -DFLASHMOOR_WERROR=ON -DFLASHMOOR_TESTS=OFF >/dev/null
      cmake --build "$build" -j"$jobs" --target flashmoor arj32 >/dev/null
      "$src/scripts/package-windows.sh" --build "$build" --out "$out"
      ;;
    deb)
      FLASHMOOR_BUILD_JOBS="$jobs" "$src/scripts/package-deb.sh" --build "$build" --out "$out" 2>/dev/null
      ;;
    *)
      echo "build_artefact: no artefact $kind" >&2
      return 2
      ;;
  esac
}
