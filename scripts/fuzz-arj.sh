#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fuzzes the ARJ reader and decoders for a bounded time: scripts/fuzz.sh with its ARJ target
# alone (clang, address and undefined-behaviour sanitizers, build/fuzz); exits non-zero when it
# finds a crash (the input is left in build/fuzz/findings/).
#
#   scripts/fuzz-arj.sh [SECONDS]      default 60
set -euo pipefail
cd "$(dirname "$0")/.."

FLASHMOOR_FUZZ_SECONDS="${1:-60}" exec scripts/fuzz.sh arj
