#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# arj_bench's check of each extracted tree against the packed one, both ways: an extractor that
# leaves a file out, one that adds a file and one that changes a file's bytes each make the bench
# fail and name the file; the true extractor passes.
#
#   bench_tree_test.sh ARJ_BENCH ARJ32
set -euo pipefail
bench="$1" arj32="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
command -v arj >/dev/null || { echo "Debian's arj is missing (scripts/install-deps.sh)"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# An extractor that runs arj32 and then does CHANGE in the tree it extracted (its directory).
wrapper() { # NAME CHANGE
  printf '#!/bin/sh\n"%s" "$@" || exit $?\n%s\n' "$arj32" "$2" >"$work/$1"
  chmod +x "$work/$1"
}
wrapper true ':'
wrapper leaves-out 'rm Firmware/BootCode/boot.bin'
wrapper adds 'echo x >Firmware/BootCode/stray.txt'
wrapper changes 'printf y >>Firmware/BootCode/boot.bin'

failed=0
# extractor | the bench's exit | what its error output names
while IFS='|' read -r extractor code names; do
  set +e
  "$bench" --arj32 "$work/$extractor" --megabytes 1 --method 1 --runs 1 --files 0 \
    >"$work/out" 2>"$work/err"
  got=$?
  set -e
  if [ "$got" != "$code" ] || { [ -n "$names" ] && ! grep -qF "$names" "$work/err"; }; then
    echo "FAILED: $extractor: exit $got (expected $code), error output:"
    cat "$work/err"
    failed=1
  fi
done <<'CASES'
true|0|
leaves-out|1|missing: Firmware/BootCode/boot.bin
adds|1|extra: Firmware/BootCode/stray.txt
changes|1|other bytes: Firmware/BootCode/boot.bin
CASES
exit "$failed"
