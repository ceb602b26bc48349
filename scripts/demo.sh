#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main job: installs what is missing, builds, and runs the tool against a simulated device
# inside a private network namespace (never in the computer's own network). It exits with the
# run's result (--exit-status=result): 0 when the device runs the new firmware.
#
#   scripts/demo.sh [demo options] [launcher options]
#
# The demo's options (scripts/demo-in-netns.sh holds the details):
#   --windows                     the same demo with Flashmoor.exe under Wine: on your display
#                                 when there is one, else under Xvfb with a picture of each
#                                 window (build/demo-windows)
#   --package DIR                 a package of your own instead of the demo's, before it meets a
#                                 real device: DIR holds a vendor's tree (DIR/Firmware/...) or a
#                                 built package (DIR/files, DIR/e5); see docs/package.md
#   --isp-profile FILE            an ISP.txt placed beside the tool for the run
#   --image-version NAME=VERSION  the version the image stored as NAME carries
#   --device-version TEXT         the device's firmware at start (default USB_080902_REL9)
#   -h, --help                    this text
# Every other option goes to the Linux launcher (--ui=tui, --ui=plain, ...; its own list:
# build/default/bin/flashmoor --help). Relative paths are taken from where the demo starts.
set -euo pipefail
for a in "$@"; do
  case "$a" in
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | grep -v SPDX-License-Identifier | sed 's/^# \{0,1\}//'; exit 0 ;;
  esac
done
export FLASHMOOR_DEMO_CALLER_DIR="$PWD"
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
# Only the programs the demo runs: the test suite is scripts/test.sh's.
cmake --build --preset default --target flashmoor flashmoor-devsim flashmoor-mkpkg arj32
for a in "$@"; do
  if [ "$a" = --windows ]; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target flashmoor arj32 flashmoor_operator
    # Its own namespaces, a Wine prefix of its own and a display (yours, or Xvfb's).
    export FLASHMOOR_WINE_CACHE="${FLASHMOOR_WINE_CACHE:-$PWD/build/windows/wine}"
    exec scripts/wine-env.sh --display -- scripts/demo-in-netns.sh "$@"
  fi
done
exec scripts/in-netns.sh scripts/demo-in-netns.sh "$@"
