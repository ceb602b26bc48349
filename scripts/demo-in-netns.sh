#!/usr/bin/env bash
# Runs inside the private namespace that scripts/demo.sh made: gives it a PC-side adapter
# (192.168.1.11/24) whose gateway is the simulated device (192.168.1.254), starts the device,
# and runs the tool with a matching network configuration and, unless stdin is a terminal, an
# operator that looks at the main dialog for two seconds and closes it. (Until the tool reads the
# device, a run started with Upgrade waits at that point, so the operator does not start one.)
set -euo pipefail
[ "${FLASHMOOR_IN_NETNS:-}" = "1" ] || { echo "run this through scripts/demo.sh" >&2; exit 2; }
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="$top/build/default/bin"

ip link add pc0 type veth peer name dev0
ip addr add 192.168.1.11/24 dev pc0
ip addr add 192.168.1.254/24 dev dev0
ip link set pc0 up
ip link set dev0 up
ip route add default via 192.168.1.254 dev pc0

work="$(mktemp -d)"
trap 'kill "${sim:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/device" "$work/home" "$work/drive_c"

"$bin/flashmoor-devsim" --address 192.168.1.254 --storage "$work/device" \
  --journal "$work/device.jsonl" --reboot-seconds 3 >"$work/devsim.out" 2>&1 &
sim=$!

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

args=(--registry="$work/network.reg" --drive-c="$work/drive_c")
if [ ! -t 0 ]; then
  printf 'wait 2000\n' >"$work/operator.txt"
  args+=(--operator="$work/operator.txt")
fi
cd "$work/home"
set +e
"$bin/flashmoor" "${args[@]}" "$@"
code=$?
set -e
echo "flashmoor exited with $code; its trace log:"
cat "$work/drive_c/temp/UpgradeLog.txt" 2>/dev/null | tr -d '\r' | grep -v '^$' | sed 's/^/  /' | head -60
exit "$code"
