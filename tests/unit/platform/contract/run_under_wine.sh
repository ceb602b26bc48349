#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the Windows build of the contract suite under Wine (inside scripts/wine-env.sh: a namespace
# and a prefix of its own, Xvfb, Windows XP). The fixtures are reached through Wine's drive Z:,
# which is the Unix root; extra arguments go to the suite (e.g. --gtest_filter=Ui.*).
set -euo pipefail
: "${FLASHMOOR_FIXTURES:?}" "${WINE_ENV_DIR:?}"
program="$1"
shift
export FLASHMOOR_UNDER_WINE=1
export FLASHMOOR_FIXTURES="Z:${FLASHMOOR_FIXTURES//\//\\}"
cd "$WINE_ENV_DIR"
timeout 280 wine "$program" "$@"
