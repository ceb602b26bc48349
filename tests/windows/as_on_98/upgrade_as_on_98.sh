#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A whole upgrade under Wine as Windows 98 (inside scripts/wine-env.sh) with the "as on 98" builds
# of Flashmoor.exe and of the extractor (FLASHMOOR_AS_ON_98 names their directory): the same run
# and checks as wine_upgrade_win98.
set -euo pipefail
: "${FLASHMOOR_AS_ON_98:?}" "${FLASHMOOR_HOST_BIN:?}" "${WINE_ENV_DIR:?}"
top="$(cd "$(dirname "$0")/../../.." && pwd)"
home="$WINE_ENV_DIR/home"
"$top/scripts/make-demo-package.sh" --bin "$FLASHMOOR_HOST_BIN" "$home" >/dev/null
cp "$FLASHMOOR_AS_ON_98/arj32.exe" "$home/e5"
cp "$FLASHMOOR_AS_ON_98/Flashmoor.exe" "$home/"
exec "$top/tests/windows/upgrade/upgrade_wine.sh" startup-9x.reg "$home"
