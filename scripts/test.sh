#!/usr/bin/env bash
# Installs the dependencies, then builds and runs the whole test suite: the developer preset
# (warnings are errors) and the address/undefined-behaviour sanitizer preset.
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
