#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Benchmark, not a test: extraction time and peak memory of our arj32 against Debian's arj on
# the same garbled archives (a multi-megabyte package-like tree per size and method, and a tree
# of many small files), built with the release preset. Prints a Markdown table, one row per
# archive, with the ratios arj32 / arj (docs/performance.md).
#
#   scripts/bench-arj.sh [--megabytes N[,N...]] [--method M[,M...]] [--runs N] [--files N]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target arj32 arj_bench >/dev/null
exec build/release/bin/arj_bench --arj32 build/release/bin/arj32 "$@"
