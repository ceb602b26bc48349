#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Benchmark, not a test: the station with real timers on a bench of simulated devices, for each
# port count in turn. Each port gets a switch and its own devices (a flashmoor-devsim each, in a
# network namespace of its own, cabled by a veth pair); on every port at once the devices are
# plugged one after another, each as soon as the station waits for the next, and unplugged when
# its line is in the results. Prints a row per port count: devices, wall time, devices per hour,
# the scaling efficiency (devices per hour on N ports / (N x on 1 port)) and the station's own CPU
# (its process alone, not the runs) per port; then the line
#   station: P ports, E efficiency, D devices/hour
# for the largest port count. Runs inside a private network and mount namespace of its own
# (scripts/in-netns.sh, as root: the station moves the ports into namespaces it makes).
#
# Usage: scripts/bench-station.sh [--ports LIST] [--devices-per-port N] [--bin DIR]
#   --ports LIST          port counts, comma-separated (default 1,2,4,8)
#   --devices-per-port N  devices upgraded on each port (default 3)
#   --bin DIR             the programs; without it the default preset is built and used
#   --reboot-seconds S    how long a device's reboot takes (default 3, as in the demo)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
ports_list=1,2,4,8
per_port=3
bin=""
reboot=3
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) sed -n '3,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    --ports) ports_list="$2"; shift 2 ;;
    --ports=*) ports_list="${1#*=}"; shift ;;
    --devices-per-port) per_port="$2"; shift 2 ;;
    --devices-per-port=*) per_port="${1#*=}"; shift ;;
    --bin) bin="$2"; shift 2 ;;
    --bin=*) bin="${1#*=}"; shift ;;
    --reboot-seconds) reboot="$2"; shift 2 ;;
    --reboot-seconds=*) reboot="${1#*=}"; shift ;;
    *) echo "bench-station: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "$bin" ]; then
  (cd "$top" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target flashmoor flashmoor-devsim flashmoor-mkpkg arj32 >/dev/null)
  bin="$top/build/default/bin"
fi
bin="$(cd "$bin" && pwd)"
if [ "${FLASHMOOR_IN_NETNS:-}" != 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "bench-station: needs root (the station makes namespaces)" >&2; exit 2; }
  exec "$top/scripts/in-netns.sh" unshare -m --propagation private "$0" --ports "$ports_list" \
    --devices-per-port "$per_port" --bin "$bin" --reboot-seconds "$reboot"
fi
mount -t tmpfs bench-run /run

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
die() { echo "bench-station: $*" >&2; exit 1; }
in_ns() { local n="$1"; shift; nsenter --net="/proc/$n/ns/net" "$@"; }
new_ns() {
  unshare -n sleep 86400 &
  ns=$!
  pids+=("$ns")
  for _ in $(seq 50); do
    [ "$(readlink /proc/$ns/ns/net)" != "$(readlink /proc/self/ns/net)" ] && return 0
    sleep 0.1
  done
  die "no namespace"
}

home="$work/home"
mkdir -p "$home"
"$top/scripts/make-demo-package.sh" --bin "$bin" "$home" >/dev/null

# bench P: P ports with per_port devices each; prints "devices wall_s cpu_s".
bench() {
  local P="$1" p k
  local run="$work/run$P"
  mkdir -p "$run"
  export XDG_STATE_HOME="$run/state"
  local adapters=()
  for p in $(seq 0 $((P - 1))); do
    new_ns
    eval "sw_$p=$ns"
    ip link add "b$P-$p" type veth peer name up0
    ip link set up0 netns "$ns"
    ip addr add 192.168.1.11/24 dev "b$P-$p"
    ip link set "b$P-$p" up
    ip route add default via 192.168.1.254 dev "b$P-$p" metric "$p"
    in_ns "$ns" ip link add br0 type bridge forward_delay 0
    in_ns "$ns" ip link set up0 master br0
    in_ns "$ns" ip link set br0 up
    adapters+=(--adapter "b$P-$p")
    for k in $(seq 1 "$per_port"); do
      local sw="$ns"
      new_ns
      in_ns "$sw" ip link add "c$k" type veth peer name eth0 netns "$ns"
      in_ns "$sw" ip link set "c$k" master br0
      in_ns "$ns" ip link set lo up
      in_ns "$ns" ip link set eth0 address "0E:AF:C4:00:$(printf '%02X:%02X' "$p" "$k")"
      in_ns "$ns" ip addr add 192.168.1.254/24 dev eth0
      in_ns "$ns" ip link set eth0 up
      mkdir -p "$run/d$p-$k"
      in_ns "$ns" "$bin/flashmoor-devsim" --address 192.168.1.254 --storage "$run/d$p-$k" \
        --reboot-seconds "$reboot" --mac-suffix "00:$(printf '%02X:%02X' "$p" "$k")" \
        >/dev/null 2>&1 &
      pids+=("$!")
      ns="$sw"
    done
  done
  (cd "$home" && exec "$bin/flashmoor" station "${adapters[@]}" --count $((P * per_port)) \
    --results "$run/results.jsonl" </dev/null >"$run/station.out" 2>"$run/station.err") &
  local station=$!
  pids+=("$station")
  for _ in $(seq 600); do
    [ "$(grep -c "waiting for a device on" "$run/station.out" 2>/dev/null)" -ge "$P" ] && break
    sleep 0.1
  done
  local start end
  start="$(date +%s.%N)"
  # Each port's bench hand: plug, wait for the line, unplug, wait for the station to wait again.
  local hands=()
  for p in $(seq 0 $((P - 1))); do
    (
      sw="$(eval "echo \$sw_$p")"
      for k in $(seq 1 "$per_port"); do
        in_ns "$sw" ip link set "c$k" up
        in_ns "$sw" ip link set up0 up
        for _ in $(seq 3000); do
          [ "$(grep -c "\"port\":\"b$P-$p\"" "$run/results.jsonl" 2>/dev/null)" -ge "$k" ] && break
          sleep 0.1
        done
        in_ns "$sw" ip link set "c$k" down
        in_ns "$sw" ip link set up0 down
        [ "$k" = "$per_port" ] && break
        for _ in $(seq 300); do
          [ "$(grep -c "waiting for a device on b$P-$p\$" "$run/station.out")" -gt "$k" ] && break
          sleep 0.1
        done
      done
    ) &
    hands+=("$!")
  done
  for h in "${hands[@]}"; do wait "$h"; done
  # The station's own CPU time, read while it lives (the runs are children of it and not counted).
  local ticks cpu=0 now
  ticks="$(getconf CLK_TCK)"
  for _ in $(seq 600); do
    now="$(awk -v t="$ticks" '$3 != "Z" {print ($14 + $15) / t}' "/proc/$station/stat" 2>/dev/null || true)"
    [ -n "$now" ] || break
    cpu="$now"
    sleep 0.1
  done
  end="$(date +%s.%N)"
  wait "$station" 2>/dev/null || true
  # The round's ports go, so that the next round's routes do not meet them.
  for p in $(seq 0 $((P - 1))); do ip link del "b$P-$p" 2>/dev/null || true; done
  local good
  good="$(grep -c '"outcome":"confirmed"' "$run/results.jsonl" || true)"
  [ "$good" = $((P * per_port)) ] || die "$P ports: $good of $((P * per_port)) devices confirmed: $(cat "$run/station.err")"
  echo "$good $(echo "$end - $start" | bc -l) $cpu" >"$run/figures"
}

echo "| ports | devices | wall s | devices/hour | efficiency | station cpu % of a core per port |"
echo "|--:|--:|--:|--:|--:|--:|"
one=""
last=""
IFS=',' read -r -a counts <<<"$ports_list"
for P in "${counts[@]}"; do
  bench "$P"
  read -r n wall cpu <"$work/run$P/figures"
  rate="$(echo "$n * 3600 / $wall" | bc -l)"
  [ -n "$one" ] || one="$(echo "$rate / $P" | bc -l)"
  eff="$(echo "$rate / ($P * $one)" | bc -l)"
  pct="$(echo "100 * $cpu / $wall / $P" | bc -l)"
  printf '| %d | %d | %.1f | %.1f | %.3f | %.3f |\n' "$P" "$n" "$wall" "$rate" "$eff" "$pct"
  last="$(printf 'station: %d ports, %.3f efficiency, %.1f devices/hour' "$P" "$eff" "$rate")"
done
echo "$last"
