#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs inside the private namespace that scripts/demo.sh made: gives it a PC-side adapter
# (192.168.1.11/24) whose gateway is the simulated device (192.168.1.254), starts the device at
# firmware USB_080902_REL9, places a package for 080902_REL9PB beside the tool, and runs the tool
# with a matching network configuration and, unless stdin is a terminal, an operator that presses
# Upgrade, waits for the run to end and closes. Afterwards it shows what the device now reports.
#
# Options of its own (the others go to the tool's launcher):
#   --package DIR                 a package someone built instead of the demo's: DIR holds a
#                                 vendor's tree (DIR/Firmware/...), which flashmoor-mkpkg checks
#                                 and packs, or a built package (DIR/files and DIR/e5), which is
#                                 unpacked once here and checked with flashmoor-mkpkg --check
#   --image-version NAME=VERSION  the version the image stored as NAME carries, for an image
#                                 without the simulator's header (a vendor's real image); default
#                                 for --package: vxWorks.z with the version the package's name
#                                 gives ("USB_080902_REL9PB", "ADSL_4.1.0.14", ...)
#   --device-version TEXT         the device's firmware at start (default USB_080902_REL9, or
#                                 USB_080902_REL9PB for a package of that version)
#   --windows                     run Flashmoor.exe under Wine instead (this script then runs
#                                 inside scripts/wine-env.sh, which scripts/demo.sh --windows
#                                 arranges): the network as the registry describes it imported
#                                 into Wine, the Windows build's arj32.exe as the package's e5.
#                                 At a terminal on the caller's own display the operator is you;
#                                 otherwise flashmoor-operator.exe presses Upgrade and closes,
#                                 and under Xvfb each window that appears is photographed
#                                 (FLASHMOOR_DEMO_SHOTS, default build/demo-windows); the paths
#                                 are listed at the end. The exit code is 0 when the device then
#                                 runs the package's firmware, 1 when it does not.
#   --isp-profile FILE            an ISP.txt of the maker's, placed beside the tool for the run;
#                                 the package is checked for the choice it makes (without it:
#                                 no ISP.txt, so ISP directory 1 and no annex)
set -euo pipefail
[ "${FLASHMOOR_IN_NETNS:-}" = "1" ] || { echo "run this through scripts/demo.sh" >&2; exit 2; }
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="${FLASHMOOR_DEMO_BIN:-$top/build/default/bin}"
winbuild="${FLASHMOOR_DEMO_WINDOWS_BUILD:-$top/build/windows}"
windows=0

package=""
isp_profile=""
device_version=""
image_versions=()
launcher_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --package) package="${2:?--package needs a directory}"; shift 2 ;;
    --package=*) package="${1#*=}"; shift ;;
    --image-version) image_versions+=("${2:?--image-version needs NAME=VERSION}"); shift 2 ;;
    --image-version=*) image_versions+=("${1#*=}"); shift ;;
    --device-version) device_version="${2:?--device-version needs a text}"; shift 2 ;;
    --device-version=*) device_version="${1#*=}"; shift ;;
    --windows) windows=1; shift ;;
    --isp-profile) isp_profile="${2:?--isp-profile needs a file}"; shift 2 ;;
    --isp-profile=*) isp_profile="${1#*=}"; shift ;;
    *) launcher_args+=("$1"); shift ;;
  esac
done
set -- ${launcher_args[@]+"${launcher_args[@]}"}
# Relative paths are taken from where the demo was started.
from_caller() {
  case "$1" in
    /*) echo "$1" ;;
    *) echo "${FLASHMOOR_DEMO_CALLER_DIR:-$PWD}/$1" ;;
  esac
}
[ -z "$package" ] || package="$(from_caller "$package")"
if [ -n "$isp_profile" ]; then
  isp_profile="$(from_caller "$isp_profile")"
  [ -f "$isp_profile" ] || { echo "demo: no file $isp_profile" >&2; exit 1; }
fi
# The package is checked for the choice this run makes: the given ISP.txt's, or the tool's own
# without one.
if [ -n "$isp_profile" ]; then
  choice=(--isp-profile "$isp_profile")
else
  choice=(--isp 1 --annex none)
  [ -z "$package" ] || echo "demo: no --isp-profile: the tool runs without ISP.txt (ISP directory 1, no annex)"
fi

"$top/scripts/demo-network.sh"

# FLASHMOOR_DEMO_DIR keeps the run's files (device storage and journal, the trace log) there.
if [ -n "${FLASHMOOR_DEMO_DIR:-}" ]; then
  work="$FLASHMOOR_DEMO_DIR"
  trap 'kill "${sim:-}" 2>/dev/null || true' EXIT
else
  work="$(mktemp -d)"
  trap 'kill "${sim:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
fi
mkdir -p "$work/device" "$work/home" "$work/drive_c"

# The version text a device shows once it runs a package of this name.
installed_version() {
  case "$1" in
    *080902_REL9*) echo "USB_080902_REL9${1##*080902_REL9}" ;;
    *032002_REL9*) echo "USB_032002_REL9${1##*032002_REL9}" ;;
    *4.1.0.14*) echo "ADSL_4.1.0.14" ;;
    *4.1.0.9*) echo "ADSL_4.1.0.9" ;;
    *) echo "$1" ;;
  esac
}

rm -f "$work/home/ISP.txt"  # a kept directory may hold an earlier run's
[ -z "$isp_profile" ] || cp "$isp_profile" "$work/home/ISP.txt"
if [ -z "$package" ]; then
  "$top/scripts/make-demo-package.sh" --bin "$bin" "$work/home" >/dev/null
else
  if [ -d "$package/Firmware" ]; then
    tree="$package"
    "$bin/flashmoor-mkpkg" "${choice[@]}" "$tree" "$work/home" || { echo "demo: $package is no package" >&2; exit 1; }
  elif [ -f "$package/files" ] && [ -f "$package/e5" ]; then
    cp "$package/files" "$package/e5" "$work/home/"
    chmod +x "$work/home/e5"
    # Unpacked once here, as the tool will unpack it, to check it before the device sees it.
    tree="$work/unpacked"
    rm -rf "$tree"
    mkdir -p "$tree"
    cp "$package/files" "$tree/files.arj"
    (cd "$tree" && "$bin/arj32" x -y "-g${FLASHMOOR_ARCHIVE_PASSWORD:-mixtures:59317460}" files.arj >/dev/null) ||
      { echo "demo: $package/files does not unpack with the archive password" >&2; exit 1; }
    "$bin/flashmoor-mkpkg" --check "${choice[@]}" "$tree" || { echo "demo: $package is no package" >&2; exit 1; }
  else
    echo "demo: $package holds neither a tree (Firmware/...) nor a package (files and e5)" >&2
    exit 1
  fi
  name="$(cd "$tree/Firmware" && for d in */; do [ "$d" = "BootCode/" ] || echo "${d%/}"; done | head -1)"
  target="$(installed_version "$name")"
  [ ${#image_versions[@]} -gt 0 ] || image_versions=("vxWorks.z=$target")
  if [ -z "$device_version" ]; then
    device_version=USB_080902_REL9
    [ "$target" = "USB_080902_REL9" ] && device_version=USB_080902_REL9PB
  fi
  echo "demo: package $name; the device starts at $device_version and should come back with $target"
fi

sim_args=(--firmware-version "${device_version:-USB_080902_REL9}")
for v in ${image_versions[@]+"${image_versions[@]}"}; do sim_args+=(--image-version "$v"); done
"$bin/flashmoor-devsim" --address 192.168.1.254 --storage "$work/device" \
  --journal "$work/device.jsonl" --reboot-seconds 3 "${sim_args[@]}" \
  >"$work/devsim.out" 2>&1 &
sim=$!
# The device must listen before the tool reads it; it says so on its first line.
for _ in $(seq 300); do
  grep -q '^flashmoor-devsim: web' "$work/devsim.out" && break
  kill -0 "$sim" 2>/dev/null || { cat "$work/devsim.out" >&2; exit 1; }
  sleep 0.1
done

# Photographs each window that appears on the display, once, a moment after it maps (so that it
# is drawn), as DIR/NN-CAPTION.png; runs until it is stopped.
photograph_windows() {
  local dir="$1" seen=" " n=0 wid name file
  while :; do
    for wid in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      case "$seen" in *" $wid "*) continue ;; esac
      seen="$seen$wid "
      sleep 0.5
      name="$(xdotool getwindowname "$wid" 2>/dev/null)" || continue
      n=$((n + 1))
      file="$dir/$(printf %02d "$n")-${name//[^A-Za-z0-9.]/-}.png"
      timeout 20 import -window "$wid" "$file" 2>/dev/null || rm -f "$file"
    done
    sleep 0.2
  done
}

# What the device shows afterwards, from its status page.
device_reports() {
  curl -s --max-time 20 -u admin:tulipcat http://192.168.1.254/doc/home.htm |
    grep -o 'st_sw_ver = "[^"]*"' | sed 's/^/  /' || true
}

if [ "$windows" = 1 ]; then
  [ -n "${WINEPREFIX:-}" ] || { echo "run this through scripts/demo.sh --windows" >&2; exit 2; }
  [ $# -eq 0 ] || { echo "demo: the Linux launcher's options do not apply to --windows: $*" >&2; exit 2; }
  for p in bin/Flashmoor.exe bin/arj32.exe tests/flashmoor-operator.exe; do
    [ -f "$winbuild/$p" ] || { echo "demo: no $winbuild/$p: build the windows preset" >&2; exit 1; }
  done
  cp "$winbuild/bin/Flashmoor.exe" "$work/home/"
  # A package's e5 is the extractor for the system that runs the tool.
  [ "$(head -c 2 "$work/home/e5")" = MZ ] || cp "$winbuild/bin/arj32.exe" "$work/home/e5"
  timeout 60 wine reg import "$top/scripts/demo-network.reg" >/dev/null 2>&1 ||
    { echo "demo: the network registry could not be imported into Wine" >&2; exit 1; }
  timeout 60 wineserver -w
  log="$WINEPREFIX/drive_c/temp/UpgradeLog.txt"
  cd "$work/home"
  set +e
  if [ "$WINE_ENV_X" = caller ] && [ -t 0 ]; then
    echo "demo: Flashmoor.exe opens on your display: press Upgrade, answer its boxes, then EXIT"
    WINEDEBUG=-all wine Flashmoor.exe >"$work/program.out" 2>&1
  else
    printf 'press Upgrade\nwait idle\n' >"$work/operator.txt"
    cp "$winbuild/tests/flashmoor-operator.exe" "$work/"
    shots=""
    if [ "$WINE_ENV_X" = xvfb ]; then
      shots="${FLASHMOOR_DEMO_SHOTS:-$top/build/demo-windows}"
      mkdir -p "$shots"
      rm -f "$shots"/*.png
      photograph_windows "$shots" &
      photographer=$!
    fi
    # Each box stays a moment before it is answered, so that it can be seen (and photographed).
    WINEDEBUG=-all timeout 600 wine "$work/flashmoor-operator.exe" --linger=2000 \
      "Z:$work/operator.txt" </dev/null
  fi
  code=$?
  set -e
  if [ -n "${photographer:-}" ]; then
    kill "$photographer" 2>/dev/null || true
    wait "$photographer" 2>/dev/null || true
  fi
  echo "Flashmoor.exe exited with $code"
  echo "the device now reports:"
  reported="$(device_reports)"
  echo "$reported"
  echo "the device saw (its journal): $(grep -c . "$work/device.jsonl") entries; the last run's trace log has $(grep -c . "$log" 2>/dev/null || echo 0) lines"
  if [ -n "${shots:-}" ]; then
    echo "the windows as they appeared (under Xvfb):"
    for f in "$shots"/*.png; do [ -f "$f" ] && echo "  $f"; done
  fi
  # The same verdict as the Linux demo's 0: the device runs the package's firmware.
  if grep -qF "st_sw_ver = \"${target:-USB_080902_REL9PB}\"" <<<"$reported"; then exit 0; fi
  exit 1
fi

# The exit code tells the run's result: 0 only when the device runs the new firmware.
args=(--registry="$top/scripts/demo-network.reg" --drive-c="$work/drive_c" --exit-status=result)
if [ ! -t 0 ]; then
  printf 'press Upgrade\nwait idle\n' >"$work/operator.txt"
  args+=(--operator="$work/operator.txt")
fi
cd "$work/home"
set +e
"$bin/flashmoor" "${args[@]}" "$@"
code=$?
set -e
echo "flashmoor exited with $code"
echo "the device now reports:"
device_reports
echo "the device saw (its journal): $(grep -c . "$work/device.jsonl") entries; the last run's trace log has $(grep -c . "$work/drive_c/temp/UpgradeLog.txt" 2>/dev/null || echo 0) lines"
exit "$code"
