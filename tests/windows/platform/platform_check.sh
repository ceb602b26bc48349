#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs platform_check.exe under Wine (inside scripts/wine-env.sh) in a scratch directory, with the
# registry keys it reads imported first.
set -euo pipefail
cd "$WINE_ENV_DIR"
timeout 60 wine reg import "$(dirname "$0")/registry-order.reg" >/dev/null 2>&1
timeout 60 wineserver -w
timeout 60 wine "$1"
