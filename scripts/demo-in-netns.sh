#!/usr/bin/env bash
# Runs inside the private namespace that scripts/demo.sh made: gives it a PC-side adapter
# (192.168.1.11/24) whose gateway is the simulated device (192.168.1.254), starts the device at
# firmware USB_080902_REL9, places a package for 080902_REL9PB beside the tool, and runs the tool
# with a matching network configuration and, unless stdin is a terminal, an operator that presses
# Upgrade, waits for the run to end and closes. Afterwards it shows what the device now reports.
set -euo pipefail
[ "${FLASHMOOR_IN_NETNS:-}" = "1" ] || { echo "run this through scripts/demo.sh" >&2; exit 2; }
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="${FLASHMOOR_DEMO_BIN:-$top/build/default/bin}"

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

"$bin/flashmoor-devsim" --address 192.168.1.254 --storage "$work/device" \
  --journal "$work/device.jsonl" --reboot-seconds 3 --version USB_080902_REL9 \
  >"$work/devsim.out" 2>&1 &
sim=$!
"$top/scripts/make-demo-package.sh" --bin "$bin" "$work/home" >/dev/null
# The device must listen before the tool reads it; it says so on its first line.
for _ in $(seq 300); do
  grep -q '^flashmoor-devsim: web' "$work/devsim.out" && break
  kill -0 "$sim" 2>/dev/null || { cat "$work/devsim.out" >&2; exit 1; }
  sleep 0.1
done

# The adapter as the Windows registry describes it: fixed address and default gateway.
guid='{6D6B6A50-0A3B-4D7B-9F6A-1C2D3E4F5A6B}'
cat >"$work/network.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\$guid]
"IPAddress"=hex(7):31,39,32,2e,31,36,38,2e,31,2e,31,31,00,00
"DefaultGateway"=hex(7):31,39,32,2e,31,36,38,2e,31,2e,32,35,34,00,00
"EnableDHCP"=dword:00000000

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001]
"DriverDesc"="Demo Ethernet Adapter"
"MatchingDeviceId"="pci\\\\ven_demo&dev_0001"
"NetCfgInstanceId"="$guid"
REG

# The exit code tells the run's result: 0 only when the device runs the new firmware.
args=(--registry="$work/network.reg" --drive-c="$work/drive_c" --exit-status=result)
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
curl -s --max-time 20 -u admin:tulipcat http://192.168.1.254/doc/home.htm | grep -o 'st_sw_ver = "[^"]*"' | sed 's/^/  /' || true
echo "the device saw (its journal): $(grep -c . "$work/device.jsonl") entries; the last run's trace log has $(grep -c . "$work/drive_c/temp/UpgradeLog.txt" 2>/dev/null || echo 0) lines"
exit "$code"
