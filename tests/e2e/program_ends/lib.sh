# SPDX-License-Identifier: Apache-2.0
# The set-up the program-end tests share, sourced by each: inside the private namespace that
# scripts/in-netns.sh made, a PC-side adapter (192.168.1.11/24) whose gateway is a simulated device
# (192.168.1.254), a package for 080902_REL9PB in a home directory, and the network configuration
# as the registry describes it. Needs: $top (the source tree) and $bin (the programs).
[ "${FLASHMOOR_IN_NETNS:-}" = "1" ] || { echo "these tests run only inside a private network namespace" >&2; exit 1; }
work="$(mktemp -d)"
# Run records and kept logs go with the test, never to the user's own state directory.
export XDG_STATE_HOME="$work/state"
trap 'stop_device; rm -rf "$work"' EXIT
sim=""

"$top/scripts/demo-network.sh"

guid='{6D6B6A50-0A3B-4D7B-9F6A-1C2D3E4F5A6B}'
cat >"$work/network.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\$guid]
"IPAddress"=hex(7):31,39,32,2e,31,36,38,2e,31,2e,31,31,00,00
"DefaultGateway"=hex(7):31,39,32,2e,31,36,38,2e,31,2e,32,35,34,00,00
"EnableDHCP"=dword:00000000

[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001]
"DriverDesc"="Test Ethernet Adapter"
"NetCfgInstanceId"="$guid"
REG

fail() {
  echo "FAIL: $*"
  for f in out.txt err.txt; do [ -f "$work/$f" ] && { echo "--- $f"; tail -c 3000 "$work/$f"; }; done
  echo "--- trace log (last lines)"
  tr -d '\r' <"$work/drive_c/temp/UpgradeLog.txt" 2>/dev/null | grep -v '^$' | tail -30
  exit 1
}

# start_device [devsim options]: a fresh device with its own flash and journal.
start_device() {
  stop_device
  rm -rf "$work/device" "$work/device.jsonl"
  mkdir -p "$work/device"
  "$bin/flashmoor-devsim" --address 192.168.1.254 --storage "$work/device" \
    --journal "$work/device.jsonl" --reboot-seconds 2 "$@" >"$work/devsim.out" 2>&1 &
  sim=$!
  for _ in $(seq 100); do
    grep -q '"event":"start"' "$work/device.jsonl" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the simulated device did not start"
}
stop_device() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  sim=""
}

# fresh_home: the package at rest in an empty home directory, an empty drive.
fresh_home() {
  rm -rf "$work/home" "$work/drive_c"
  mkdir -p "$work/home" "$work/drive_c"
  "$top/scripts/make-demo-package.sh" --bin "$bin" "$work/home" >/dev/null
}

# The home directory's entries, sorted, on one line.
home_entries() { (cd "$work/home" && ls -A | sort | tr '\n' ' '); }
at_rest() { [ "$(home_entries)" = "e5 files " ] || fail "home not at rest: $(home_entries)"; }

# start_tool SCRIPT [launcher options]: the tool in plain mode, in the background ($tool).
start_tool() {
  printf '%b' "$1" >"$work/operator.txt"
  shift
  (cd "$work/home" && exec "$bin/flashmoor" --ui=plain --registry="$work/network.reg" \
    --drive-c="$work/drive_c" --operator="$work/operator.txt" "$@" \
    </dev/null >"$work/out.txt" 2>"$work/err.txt") &
  tool=$!
}
# wait_tool [seconds]: the tool's exit code (fails when it does not end in time).
wait_tool() {
  local limit="${1:-60}"
  for _ in $(seq $((limit * 10))); do
    if ! kill -0 "$tool" 2>/dev/null; then
      set +e; wait "$tool"; code=$?; set -e
      return 0
    fi
    sleep 0.1
  done
  kill -KILL "$tool" 2>/dev/null || true
  fail "the tool did not end within $limit s"
}

# wait_for FILE TEXT [seconds]: until FILE holds TEXT.
wait_for() {
  local limit="${3:-60}"
  for _ in $(seq $((limit * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no '$2' in $(basename "$1") within $limit s"
}
trace_log() { echo "$work/drive_c/temp/UpgradeLog.txt"; }
