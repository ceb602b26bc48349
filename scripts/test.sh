#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the dependencies, then builds and runs the whole test suite: the developer preset
# (warnings are errors), the address/undefined-behaviour and the thread sanitizer presets, and
# last the Windows cross build with its tests (some under Wine; they use the developer preset's
# host tools), after fuzzing every parser for a bounded time (FLASHMOOR_FUZZ_SECONDS each, default
# 30; 0 skips it). FLASHMOOR_PRESETS="default windows" runs only those presets. Last, the release
# artefacts are built twice and must come out the same (scripts/check-reproducible.sh; about 1 and
# 2.5 minutes on two cores): FLASHMOOR_REPRODUCIBLE="zip deb" (the default) names which, "" none.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

fuzz_seconds="${FLASHMOOR_FUZZ_SECONDS:-30}"
if [ "$fuzz_seconds" != "0" ]; then
  echo "=== fuzzing the parsers for ${fuzz_seconds}s each ==="
  started=$SECONDS
  mkdir -p build
  if ! FLASHMOOR_FUZZ_SECONDS="$fuzz_seconds" scripts/fuzz.sh >build/fuzz.log 2>&1; then
    tail -n 60 build/fuzz.log
    echo "a fuzzer found a fault after $((SECONDS - started)) s; see build/fuzz.log and build/fuzz/findings/"
    exit 1
  fi
  grep -E '^[a-z_]+: Done [0-9]+ runs' build/fuzz.log || true
  echo "=== fuzzing: built and run in $((SECONDS - started)) s ==="
fi

presets=(default asan tsan windows)
[ "${FLASHMOOR_PRESETS:-}" != "" ] && read -r -a presets <<<"$FLASHMOOR_PRESETS"

for preset in "${presets[@]}"; do
  echo "=== preset $preset ==="
  started=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
  echo "=== preset $preset: built and tested in $((SECONDS - started)) s ==="
done

reproducible="${FLASHMOOR_REPRODUCIBLE-zip deb}"
if [ -n "$reproducible" ]; then
  echo "=== reproducible builds: $reproducible ==="
  started=$SECONDS
  read -r -a kinds <<<"$reproducible"
  scripts/check-reproducible.sh "${kinds[@]/#/--}"
  echo "=== reproducible builds: checked in $((SECONDS - started)) s ==="
fi
