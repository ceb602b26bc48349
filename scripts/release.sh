#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes a release of the commit checked out:
#
#   scripts/release.sh                 dist/<version>/ from HEAD
#   scripts/release.sh --rebuild OUT   in an unpacked source tarball (or a checkout): the .deb and
#                                      the zip as the release built them, into OUT, to compare
#
# <version> is the CMake project version (the top CMakeLists.txt). dist/<version>/ receives
#   flashmoor-<version>.tar.gz           the sources: git archive of HEAD
#   flashmoor_<version>_<arch>.deb       the Debian package (scripts/package-deb.sh)
#   Flashmoor-<version>-win32.zip        the delivery for Windows (scripts/package-windows.sh)
#   SHA256SUMS                           their sums, for sha256sum -c
# The artefacts are built from the source tarball itself, unpacked in a directory of its own, with
# SOURCE_DATE_EPOCH the commit's time, so anyone can rebuild them from it byte for byte.
# Refused: a working tree with changes or untracked files, a version NEWS.md has no "## <version>"
# entry for, and a dist/<version>/ that exists already. FLASHMOOR_BUILD_JOBS: the build's jobs.
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/release-build.sh
. "$top/scripts/lib/release-build.sh"
jobs="${FLASHMOOR_BUILD_JOBS:-4}"
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d' | grep -v SPDX-License-Identifier | sed 's/^# \{0,1\}//' >&2; exit 2; }
refuse() { echo "release: $*" >&2; exit 1; }

version="$(sed -nE 's/^project\(Flashmoor VERSION ([0-9.]+).*/\1/p' "$top/CMakeLists.txt")"
[ -n "$version" ] || refuse "no project version in CMakeLists.txt"

rebuild=""
case "${1:-}" in
  "") ;;
  --rebuild) [ $# -eq 2 ] || usage; rebuild="$2" ;;
  *) usage ;;
esac

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ -n "$rebuild" ]; then
  source_date_epoch "$top"
  mkdir -p "$rebuild"
  out="$(cd "$rebuild" && pwd)"
  for kind in deb zip; do
    build_artefact "$kind" "$top" "$work/build-$kind" "$out" "$jobs" >/dev/null
  done
  (cd "$out" && ls flashmoor_"$version"_*.deb Flashmoor-"$version"-win32.zip)
  exit 0
fi

cd "$top"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || refuse "not a git checkout (--rebuild builds from a tarball)"
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
  git status --short >&2
  refuse "the working tree has changes or untracked files: commit or remove them first"
fi
grep -qE "^## ${version//./\\.}( |$)" NEWS.md ||
  refuse "NEWS.md does not describe $version (add a \"## $version\" entry, newest first)"
dist="$top/dist/$version"
[ ! -e "$dist" ] || refuse "$dist exists already: remove it to make the release again"

commit="$(git rev-parse HEAD)"
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct HEAD)"
export SOURCE_DATE_EPOCH
mkdir -p "$work/dist"

# The sources: every file git holds at HEAD, dated by the commit (gzip -n: no name or time).
tarball="flashmoor-$version.tar.gz"
git archive --format=tar --prefix="flashmoor-$version/" HEAD | gzip -9n >"$work/dist/$tarball"

# The artefacts, built from that tarball as anyone who has it can.
tar -C "$work" -xzf "$work/dist/$tarball"
src="$work/flashmoor-$version"
for kind in deb zip; do
  echo "release: building the $kind from $tarball" >&2
  build_artefact "$kind" "$src" "$work/build-$kind" "$work/dist" "$jobs" >/dev/null
done

(cd "$work/dist" && LC_ALL=C sha256sum -- $(LC_ALL=C ls) >SHA256SUMS)
mkdir -p "$top/dist"
mv "$work/dist" "$dist"
echo "release: $version of commit $commit in $dist:" >&2
(cd "$dist" && cat SHA256SUMS)
