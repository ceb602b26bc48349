#!/usr/bin/env bash
# Installs the dependencies, then builds and runs the whole test suite: the developer preset
# (warnings are errors) and the address/undefined-behaviour sanitizer preset, and fuzzes the ARJ
# decoder for a bounded time (FLASHMOOR_FUZZ_SECONDS, default 60; 0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=(default asan)
[ "${FLASHMOOR_PRESETS:-}" != "" ] && read -r -a presets <<<"$FLASHMOOR_PRESETS"

for preset in "${presets[@]}"; do
  echo "=== preset $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

fuzz_seconds="${FLASHMOOR_FUZZ_SECONDS:-60}"
if [ "$fuzz_seconds" != "0" ]; then
  echo "=== fuzzing the ARJ decoder for ${fuzz_seconds}s ==="
  scripts/fuzz-arj.sh "$fuzz_seconds"
fi
