#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Packs a configured and built tree into the Debian package:
#
#   packaging/deb/pack.sh BUILD OUTDIR
#
# Installs BUILD's files under /usr into a staging root (programs stripped), fixes their times
# (SOURCE_DATE_EPOCH) and permissions (0755 for directories and programs, 0644 for the rest),
# writes DEBIAN/control from BUILD/packaging/deb/control with the Installed-Size and the
# libraries dpkg-shlibdeps finds the programs link, and DEBIAN/md5sums, and has dpkg-deb build
# OUTDIR/flashmoor_<version>_<architecture>.deb with root as every file's owner. Built twice from
# the same commit with the same SOURCE_DATE_EPOCH, the package is the same byte for byte
# (scripts/check-reproducible.sh). Prints the package's path.
set -euo pipefail
build="$(cd "${1:?usage: pack.sh BUILD OUTDIR}" && pwd)"
out="${2:?usage: pack.sh BUILD OUTDIR}"
top="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in cmake dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "pack.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -f "$build/packaging/deb/control" ] || { echo "pack.sh: $build is no configured build" >&2; exit 1; }
# The commit's time when the caller gives none.
# shellcheck source=scripts/lib/release-build.sh
. "$top/scripts/lib/release-build.sh"
source_date_epoch "$top"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr --strip >/dev/null
arch="$(dpkg --print-architecture)"

# dpkg-shlibdeps reads debian/control of a source package; one that names only the binary
# package is enough. It looks for the programs' libraries on this host.
mkdir -p "$work/src/debian"
printf 'Source: flashmoor\n\nPackage: flashmoor\nArchitecture: any\n' >"$work/src/debian/control"
programs=()
for p in "$root"/usr/bin/*; do programs+=("$p"); done
shlibs="$(cd "$work/src" && dpkg-shlibdeps -O "${programs[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
# The tool runs "arp -d" at the end of a run, and that arp is net-tools' (iproute2 has none).
depends="${shlibs:+$shlibs, }net-tools"

find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/bin/*
# As dpkg-gencontrol counts: a KiB for each directory, each file's size in whole KiB.
size="$(find "$root" -mindepth 1 \( -type d -printf '1024\n' \) -o \( -type f -printf '%s\n' \) |
  awk '{ total += int(($1 + 1023) / 1024) } END { print total }')"
mkdir "$root/DEBIAN"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
{
  sed '/^Description:/,$d' "$build/packaging/deb/control"
  printf 'Architecture: %s\nInstalled-Size: %s\nDepends: %s\n' "$arch" "$size" "$depends"
  sed -n '/^Description:/,$p' "$build/packaging/deb/control"
} >"$root/DEBIAN/control"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

version="$(sed -n 's/^Version: //p' "$root/DEBIAN/control")"
mkdir -p "$out"
deb="$(cd "$out" && pwd)/flashmoor_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
