#!/usr/bin/env bash
# Benchmark, not a test: extraction time and peak memory of our arj32 against Debian's arj on
# the same multi-megabyte garbled archive, built with the release preset.
#
#   scripts/bench-arj.sh [--megabytes N] [--runs N] [--method 0..4]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target arj32 arj_bench >/dev/null
exec build/release/bin/arj_bench --arj32 build/release/bin/arj32 "$@"
