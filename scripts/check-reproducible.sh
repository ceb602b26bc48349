#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the release artefacts twice and shows that they are the same, byte for byte:
#
#   scripts/check-reproducible.sh [--zip] [--deb] [--keep]
#
#   --zip    the Windows zip, Flashmoor-<version>-win32.zip (and Flashmoor.exe and e5 in it)
#   --deb    the Debian package, flashmoor_<version>_amd64.deb (and the programs in it)
#            (neither: both)
#   --keep   keep the two work directories and print where they are
#
# Each build gets a copy of the sources of its own (the files git knows, the working tree's
# state), in a directory of a different name and depth, and a build directory of its own; the
# second starts after the first has ended. Both take SOURCE_DATE_EPOCH from the commit (or from
# the environment). The artefacts are compared with cmp; when they differ, diffoscope (Debian's
# diffoscope-minimal, scripts/install-deps.sh) says which file inside differs and how, and the
# script fails. FLASHMOOR_BUILD_JOBS sets the build's parallel jobs (default 4).
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
kinds=()
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --zip) kinds+=(zip); shift ;;
    --deb) kinds+=(deb); shift ;;
    --keep) keep=1; shift ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d' | grep -v SPDX-License-Identifier | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
[ ${#kinds[@]} -gt 0 ] || kinds=(zip deb)
jobs="${FLASHMOOR_BUILD_JOBS:-4}"

# shellcheck source=scripts/lib/release-build.sh
. "$top/scripts/lib/release-build.sh"
source_date_epoch "$top"

work="$(mktemp -d)"
if [ "$keep" = 1 ]; then
  trap 'echo "check-reproducible: kept $work" >&2' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi

# copy_sources DIR: the files git knows and the untracked ones it does not ignore, as they are;
# outside a checkout (an unpacked source tarball) every file but the build products.
copy_sources() {
  mkdir -p "$1"
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf -) | tar -C "$1" -xf -
  else
    (cd "$top" && tar --exclude=./build --exclude=./dist -cf - .) | tar -C "$1" -xf -
  fi
}

status=0
for kind in "${kinds[@]}"; do
  started=$SECONDS
  one="$work/$kind/one"
  two="$work/$kind/second-build/elsewhere"
  copy_sources "$one/src"
  copy_sources "$two/flashmoor-sources"
  if ! build_artefact "$kind" "$one/src" "$one/build" "$one/out" "$jobs" >/dev/null; then
    echo "check-reproducible: the first $kind build failed" >&2
    exit 1
  fi
  if ! build_artefact "$kind" "$two/flashmoor-sources" "$two/b" "$two/out" "$jobs" >/dev/null; then
    echo "check-reproducible: the second $kind build failed" >&2
    exit 1
  fi
  first="$(find "$one/out" -maxdepth 1 -type f \( -name '*.zip' -o -name '*.deb' \) | head -1)"
  second="$two/out/$(basename "$first")"
  [ -f "$first" ] && [ -f "$second" ] || { echo "check-reproducible: no $kind written" >&2; exit 1; }
  if cmp -s "$first" "$second"; then
    echo "check-reproducible: $(basename "$first") is the same in both builds" \
      "($(sha256sum "$first" | cut -c1-16)..., $((SECONDS - started)) s)"
    continue
  fi
  status=1
  echo "check-reproducible: $(basename "$first") differs between the builds:" >&2
  if command -v diffoscope >/dev/null; then
    diffoscope --no-progress --text - "$first" "$second" | head -n 200 >&2 || true
  else
    echo "  (install diffoscope-minimal, scripts/install-deps.sh, to see which file and why)" >&2
    cmp "$first" "$second" >&2 || true
  fi
done
exit "$status"
