#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The dialogs' labels against their controls at one resolution (inside scripts/wine-env.sh):
#
#   dialog_fit.sh DPI DIALOG_FIT_EXE FLASHMOOR_EXE
#
# Sets the prefix's resolution (LogPixels, as the display settings do) before anything draws,
# then lets the measuring program create every dialog from Flashmoor.exe's resources.
set -euo pipefail
dpi="$1" measure="$2" program="$3"
timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
timeout 60 wineserver -w
timeout 60 wine "$measure" "$program" "$dpi" | tr -d '\r'
