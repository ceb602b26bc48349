#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The station on a bench of simulated devices. Each device is a flashmoor-devsim in a network
# namespace of its own, cabled by a veth pair to a switch (a bridge in a namespace of its own)
# whose other port is the station's adapter. Plugging a device brings its cable up; unplugging
# brings it down, with the station's link (the carrier goes) or without it (the device goes
# silent). Runs inside the private namespace scripts/in-netns.sh made, as root.
#
#   station_test.sh TOP BIN CASE
set -euo pipefail
top="$1"
bin="$2"
case_name="$3"
[ "${FLASHMOOR_IN_NETNS:-}" = "1" ] || { echo "these tests run only inside a private network namespace" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "the bench needs root in its namespace (unshare -rn)"; exit 1; }
# The station's named namespaces (under /run/netns) stay in a mount namespace of the test's own.
if [ "${STATION_OWN_MOUNTS:-}" != 1 ]; then
  export STATION_OWN_MOUNTS=1
  exec unshare -m --propagation private "$0" "$@"
fi
mount -t tmpfs station-run /run
work="$(mktemp -d)"
export XDG_STATE_HOME="$work/state"
holders=()
sims=()
station=""
cleanup() {
  if [ -n "$station" ]; then kill -KILL "$station" 2>/dev/null || true; fi
  for p in "${sims[@]}" "${holders[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

fail() {
  echo "FAIL: $*"
  for f in "$work"/station.out "$work"/station.err "$work"/results.*; do
    [ -f "$f" ] && { echo "--- $(basename "$f")"; tail -c 4000 "$f"; }
  done
  for f in "$XDG_STATE_HOME"/flashmoor/station/*/err.txt "$XDG_STATE_HOME"/flashmoor/station/*/out.txt; do
    [ -f "$f" ] && { echo "--- $f"; tail -c 1500 "$f"; }
  done
  exit 1
}

# A namespace held open by a process of its own; its id (the holder's pid) in $ns.
new_ns() {
  unshare -n sleep 600 &
  ns=$!
  holders+=("$ns")
  for _ in $(seq 50); do
    [ "$(readlink /proc/$ns/ns/net)" != "$(readlink /proc/self/ns/net)" ] && return 0
    sleep 0.1
  done
  fail "no namespace"
}
in_ns() { local n="$1"; shift; nsenter --net="/proc/$n/ns/net" "$@"; }

# port NAME [METRIC]: the station's port (address 192.168.1.11, the device's address its gateway),
# and a switch behind it.
port() {
  local name="$1" metric="${2:-0}"
  new_ns
  eval "switch_$name=$ns"
  ip link add "$name" type veth peer name up0
  ip link set up0 netns "$ns"
  ip addr add 192.168.1.11/24 dev "$name"
  ip link set "$name" up
  ip route add default via 192.168.1.254 dev "$name" metric "$metric"
  in_ns "$ns" ip link add br0 type bridge forward_delay 0
  in_ns "$ns" ip link set up0 master br0
  in_ns "$ns" ip link set br0 up
}
switch_of() { eval "echo \$switch_$1"; }

# device K PORT [devsim options]: a simulated device in a namespace of its own, its cable to
# PORT's switch unplugged. The MAC of its end is the maker's prefix and K.
device() {
  local k="$1" p="$2"
  shift 2
  local sw
  sw="$(switch_of "$p")"
  new_ns
  eval "dev_$k=$ns"
  local mac
  mac="$(printf '00:00:%02X' "$k")"
  in_ns "$sw" ip link add "c$k" type veth peer name eth0 netns "$ns"
  in_ns "$sw" ip link set "c$k" master br0
  in_ns "$ns" ip link set lo up
  in_ns "$ns" ip link set eth0 address "0E:AF:C4:$mac"
  in_ns "$ns" ip addr add 192.168.1.254/24 dev eth0
  in_ns "$ns" ip link set eth0 up
  mkdir -p "$work/dev$k"
  in_ns "$ns" "$bin/flashmoor-devsim" --address 192.168.1.254 --storage "$work/dev$k" \
    --journal "$work/dev$k.jsonl" --reboot-seconds 1 --mac-suffix "$mac" "$@" \
    >"$work/dev$k.out" 2>&1 &
  sims+=("$!")
  for _ in $(seq 100); do
    grep -q '"event":"start"' "$work/dev$k.jsonl" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "device $k did not start"
}
# plug K PORT / unplug K PORT carrier|silence
plug() {
  local sw
  sw="$(switch_of "$2")"
  in_ns "$sw" ip link set "c$1" up
  in_ns "$sw" ip link set up0 up
}
unplug() {
  local sw
  sw="$(switch_of "$2")"
  in_ns "$sw" ip link set "c$1" down
  if [ "$3" = carrier ]; then in_ns "$sw" ip link set up0 down; fi
}

# The package (080902_REL9K, a target the tool itself finds a device already at) at rest in the home directory the station starts in.
home="$work/home"
mkdir -p "$home"
"$top/scripts/make-demo-package.sh" --bin "$bin" --name 080902_REL9K "$home" >/dev/null
at_rest() { [ "$(cd "$1" && ls -A | sort | tr '\n' ' ')" = "e5 files " ] || fail "$1 not at rest: $(ls -A "$1")"; }

fast=(--test-timer-divisor=4 --test-pause-divisor=100)
# start_station [options]: the station in the background ($station), in the home directory.
start_station() {
  (cd "$home" && exec "$bin/flashmoor" station "$@" "${fast[@]}" </dev/null \
    >"$work/station.out" 2>"$work/station.err") &
  station=$!
}
wait_station() {
  for _ in $(seq $(("${1:-120}" * 10))); do
    if ! kill -0 "$station" 2>/dev/null; then
      set +e; wait "$station"; code=$?; set -e
      station=""
      return 0
    fi
    sleep 0.1
  done
  fail "the station did not end within ${1:-120} s"
}
# lines FILE N [seconds]: until FILE has N lines.
lines() {
  for _ in $(seq $(("${3:-120}" * 10))); do
    [ "$(wc -l <"$1" 2>/dev/null || echo 0)" -ge "$2" ] && return 0
    kill -0 "$station" 2>/dev/null || fail "the station ended early"
    sleep 0.1
  done
  fail "$(basename "$1") has not $2 lines within ${3:-120} s"
}
wait_for() {
  for _ in $(seq $(("${3:-60}" * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no '$2' in $(basename "$1") within ${3:-60} s"
}
# waiting N: until the station has said N times that it waits for a device.
waiting() {
  for _ in $(seq 300); do
    [ "$(grep -c "waiting for a device on" "$work/station.out" 2>/dev/null)" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "the station did not wait for device $1 within 30 s"
}
# ports_back PORT...: each port in the test's namespace again with its address and route, and no
# namespace of the station left.
ports_back() {
  for p in "$@"; do
    ip -4 -o addr show dev "$p" | grep -qF "inet 192.168.1.11/24" || fail "$p has not its address: $(ip addr show dev "$p" 2>&1)"
    ip route show default dev "$p" | grep -qF "via 192.168.1.254" || fail "$p has not its route: $(ip route)"
  done
  [ -z "$(ip netns list)" ] || fail "namespaces left: $(ip netns list)"
}
# field N EXPR: a field of the N-th results line.
field() { sed -n "${1}p" "$work/results.jsonl" | python3 -c "import json,sys; print(json.dumps(json.load(sys.stdin)$2))"; }
flashes() { grep -c '"event":"firmware_image"' "$work/dev$1.jsonl" || true; }

case "$case_name" in
  sequential)
    # Five devices one after another on one port: a plain one, one whose FTP server refuses the
    # upload, one already at the target, another plain one, and the first one again.
    port st0
    printf 'STOR:1+ refuse\n' >"$work/faults.txt"
    device 1 st0
    device 2 st0 --faults "$work/faults.txt"
    device 3 st0 --firmware-version USB_080902_REL9K
    device 4 st0
    device 5 st0
    start_station --adapter st0 --count 6 --results "$work/results.jsonl"
    waiting 1
    # Each row: the device, how it goes (carrier or silence), its outcome, code and result, and
    # whether it was run (a device the station upgraded before and that still runs that version
    # is not).
    n=0
    while IFS='|' read -r k how outcome code result ran; do
      n=$((n + 1))
      plug "$k" st0
      lines "$work/results.jsonl" "$n"
      unplug "$k" st0 "$how"
      [ "$(field $n '["outcome"]')" = "\"$outcome\"" ] || fail "device $n: outcome $(field $n '["outcome"]'), expected $outcome"
      [ "$(field $n '["outcome_code"]')" = "$code" ] || fail "device $n: code $(field $n '["outcome_code"]')"
      [ "$(field $n '["result"]')" = "\"$result\"" ] || fail "device $n: result $(field $n '["result"]')"
      [ "$(field $n '["port"]')" = '"st0"' ] || fail "device $n: port"
      [ "$(field $n '["number"]')" = "$n" ] || fail "device $n: number"
      [ "$(field $n '["device"]["mac"]')" = "\"0E:AF:C4:00:00:0$k\"" ] || fail "device $n: mac $(field $n '["device"]["mac"]')"
      log="$(field $n '["trace_log"]' | tr -d '"')"
      if [ "$ran" = ran ]; then
        [ -f "$log" ] || fail "device $n: no trace log kept ($log)"
      else
        [ "$log" = null ] || fail "device $n was run: $log"
      fi
      # The station saw it go before the next one is plugged.
      if [ "$n" -lt 6 ]; then waiting $((n + 1)); fi
    done <<'TABLE'
1|carrier|confirmed|0|upgraded|ran
2|silence|transfer-error|15|failed|ran
3|carrier|same-version|10|already up to date|ran
4|silence|confirmed|0|upgraded|ran
5|carrier|confirmed|0|upgraded|ran
1|carrier|same-version|10|already up to date|not run
TABLE
    wait_station 60
    [ "$code" = 0 ] || fail "station exit code $code"
    # The faulty one's reason, the first one's versions; each device flashed once at most.
    [ "$(field 2 '["message"]')" = '"Firmware upgrade error !"' ] || fail "no reason for the failure: $(field 2 '["message"]')"
    grep -qF "#2 st0 0E:AF:C4:00:00:02  80902_REL9 -> 80902_REL9  transfer-error (15): Firmware upgrade error !" "$work/station.out" || fail "the reason was not shown"
    [ "$(field 1 '["version_before"]')" = '"80902_REL9"' ] || fail "version before $(field 1 '["version_before"]')"
    after="$(field 1 '["version_after"]')"
    [ "$after" = '"USB_080902_REL9K"' ] || fail "version after $after"
    # The first one, cabled again, was known to the station: not run again, and said why.
    field 6 '["message"]' | grep -qF "already up to date: upgraded to USB_080902_REL9K" || fail "device 1 again: $(field 6 '["message"]')"
    [ "$(field 6 '["version_before"]')" = "$after" ] || fail "device 1 again: version $(field 6 '["version_before"]')"
    for k in 1 4 5; do [ "$(flashes $k)" = 1 ] || fail "device $k flashed $(flashes $k) times"; done
    for k in 2 3; do [ "$(flashes $k)" = 0 ] || fail "device $k flashed"; done
    # The history holds the same six devices, the screen said each.
    [ "$(wc -l <"$XDG_STATE_HOME/flashmoor/history.jsonl")" = 6 ] || fail "history: $(cat "$XDG_STATE_HOME/flashmoor/history.jsonl")"
    grep -qF "========  FAILED  st0  0E:AF:C4:00:00:02" "$work/station.out" || fail "no failure banner"
    [ "$(grep -c $'\a' "$work/station.out")" = 6 ] || fail "not one bell a device"
    at_rest "$home"
    ;;
  interrupt)
    # Ctrl-C while a device is being flashed: the station says which device, the run ends
    # cleanly first and says where the device stands, and its line is in the CSV results.
    port st0
    device 1 st0 --reply-delay-ms 300
    start_station --adapter st0 --results "$work/results.csv" --results-format=csv
    waiting 1
    plug 1 st0
    wait_for "$work/dev1.jsonl" '"event":"data_connection"' 60
    kill -INT "$station"
    wait_station 60
    [ "$code" = 130 ] || fail "station exit code $code"
    grep -qF "station: stopping: the run on st0 with device 0E:AF:C4:00:00:01 is ended cleanly first" "$work/station.out" ||
      fail "the device under way was not named"
    grep -qF "station: st0: interrupted by SIGINT; the device may be in the middle of storing firmware" "$work/station.out" ||
      fail "where the device stands was not said"
    grep -qF "stopped by SIGINT" "$work/station.err" || fail "no end"
    [ "$(head -n 1 "$work/results.csv")" = "number,port,mac,version_before,version_after,target,outcome,outcome_code,start,end,trace_log,message" ] ||
      fail "CSV header: $(head -n 1 "$work/results.csv")"
    [ "$(wc -l <"$work/results.csv")" = 2 ] || fail "not one CSV line"
    sed -n 2p "$work/results.csv" | grep -qE '^1,st0,0E:AF:C4:00:00:01,80902_REL9,[^,]*,080902_REL9K,interrupted,130,.*,interrupted by SIGINT; the device may be in the middle of storing firmware: keep it powered and run the upgrade again$' ||
      fail "CSV line: $(sed -n 2p "$work/results.csv")"
    at_rest "$home"
    ;;
  tui)
    # The terminal board: a line per device, newest first.
    export TMUX_TMPDIR="$work"
    export TERM="${TERM:-xterm}"
    port st0
    device 1 st0
    device 2 st0 --refuse-stor
    tmux new-session -d -s bench -x 120 -y 20 \
      "cd '$home' && XDG_STATE_HOME='$XDG_STATE_HOME' '$bin/flashmoor' station --adapter st0 --count 2 --ui=tui ${fast[*]} 2>'$work/station.err'; sleep 60"
    screen() { tmux capture-pane -t bench -p; }
    screen_has() {
      for _ in $(seq 600); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
      fail "not on the screen: $1; $(screen)"
    }
    screen_has "waiting for a device on st0"
    plug 1 st0
    screen_has "#1 st0 0E:AF:C4:00:00:01  80902_REL9 -> USB_080902_REL9K  confirmed (0)"
    unplug 1 st0 carrier
    plug 2 st0
    screen_has "#2 st0 0E:AF:C4:00:00:02"
    screen_has "transfer-error (15)"
    # Newest first; after the board the lines stay on the terminal.
    [ "$(screen | grep -n '#2 st0' | head -n 1 | cut -d: -f1)" -lt "$(screen | grep -n '#1 st0' | head -n 1 | cut -d: -f1)" ] ||
      fail "not newest first: $(screen)"
    tmux kill-server 2>/dev/null || true
    ;;
  parallel)
    # Four ports, a device on each, all at once: each in the port's own namespace, each flashed
    # once; afterwards every port is back as it was and no namespace is left. The station takes
    # the ports whose gateway answers with the maker's prefix; a fifth port without a device is
    # left alone.
    for i in 0 1 2 3; do
      port "st$i" "$i"
      device $((i + 1)) "st$i"
      plug $((i + 1)) "st$i"
    done
    port st4 4
    in_ns "$(switch_of st4)" ip link set up0 up
    start_station --adapters=all-matching --count 4 --results "$work/results.jsonl"
    wait_station 180
    [ "$code" = 0 ] || fail "station exit code $code"
    [ "$(wc -l <"$work/results.jsonl")" = 4 ] || fail "not four lines"
    [ "$(jq -r .port "$work/results.jsonl" | sort | tr '\n' ' ')" = "st0 st1 st2 st3 " ] || fail "ports"
    [ "$(jq -r .outcome "$work/results.jsonl" | sort -u)" = confirmed ] || fail "outcomes"
    for i in 0 1 2 3; do
      k=$((i + 1))
      [ "$(jq -r "select(.port == \"st$i\") | .device.mac" "$work/results.jsonl")" = "0E:AF:C4:00:00:0$k" ] ||
        fail "st$i did not upgrade device $k"
      [ "$(flashes $k)" = 1 ] || fail "device $k flashed $(flashes $k) times"
      at_rest "$XDG_STATE_HOME/flashmoor/station/st$i/home"
    done
    ports_back st0 st1 st2 st3 st4
    if grep -q "st4" "$work/station.out"; then fail "st4 was taken"; fi
    [ "$(wc -l <"$XDG_STATE_HOME/flashmoor/history.jsonl")" = 4 ] || fail "history"
    ;;
  stale)
    # A station killed mid-run leaves its namespaces; the next start finds them and gives the
    # ports back; a SIGTERM then ends it cleanly, the ports given back again.
    for i in 0 1; do
      port "st$i" "$i"
      device $((i + 1)) "st$i" --reply-delay-ms 300
    done
    start_station --adapter st0 --adapter st1
    waiting 2
    plug 1 st0
    plug 2 st1
    wait_for "$work/dev1.jsonl" '"event":"data_connection"' 60
    kill -KILL "$station"
    wait "$station" 2>/dev/null || true
    station=""
    [ "$(ip netns list | grep -c flashmoor-station-)" = 2 ] || fail "namespaces: $(ip netns list)"
    if ip link show st0 >/dev/null 2>&1; then fail "st0 is back without a station"; fi
    # The runs the killed station started end too.
    for _ in $(seq 300); do
      pgrep -f "$XDG_STATE_HOME/flashmoor/station/operator" >/dev/null || break
      sleep 0.1
    done
    if pgrep -f "$XDG_STATE_HOME/flashmoor/station/operator" >/dev/null; then fail "the runs outlived the station"; fi
    unplug 1 st0 carrier
    unplug 2 st1 carrier
    start_station --adapter st0 --adapter st1
    waiting 2
    for i in 0 1; do
      grep -qF "undid the namespace flashmoor-station-st$i that a station which ended without cleaning up left: st$i is back with 192.168.1.11/24" "$work/station.err" ||
        fail "st$i: the stale namespace was not undone"
    done
    kill -TERM "$station"
    wait_station 60
    [ "$code" = 143 ] || fail "station exit code $code"
    ports_back st0 st1
    ;;
  run-crash)
    # A run killed outright on one of two ports: its device gets a line all the same, from what
    # the station knows, the station goes on, and its end gives both ports back.
    for i in 0 1; do port "st$i" "$i"; done
    device 1 st0 --reply-delay-ms 300
    start_station --adapter st0 --adapter st1 --results "$work/results.jsonl"
    waiting 2
    plug 1 st0
    wait_for "$work/dev1.jsonl" '"event":"data_connection"' 60
    pkill -KILL -f "report=$XDG_STATE_HOME/flashmoor/station/st0/report.jsonl" || fail "no run to kill"
    lines "$work/results.jsonl" 1 60
    [ "$(field 1 '["outcome"]')" = '"no-record"' ] || fail "outcome $(field 1 '["outcome"]')"
    [ "$(field 1 '["outcome_code"]')" = 137 ] || fail "code $(field 1 '["outcome_code"]')"
    field 1 '["message"]' | grep -qF "the run ended without a record (status 137)" || fail "message $(field 1 '["message"]')"
    [ "$(field 1 '["device"]["mac"]')" = '"0E:AF:C4:00:00:01"' ] || fail "mac"
    grep -qF '"outcome":"no-record"' "$XDG_STATE_HOME/flashmoor/history.jsonl" || fail "not in the history"
    unplug 1 st0 carrier
    waiting 3
    kill -TERM "$station"
    wait_station 60
    [ "$code" = 143 ] || fail "station exit code $code"
    ports_back st0 st1
    ;;
  rights)
    # Without the rights the station says which it needs, and touches nothing.
    port st0
    port st1 1
    while IFS='|' read -r drop args said; do
      set +e
      # shellcheck disable=SC2086
      (cd "$home" && exec setpriv --bounding-set "-$drop" --inh-caps "-$drop" "$bin/flashmoor" station $args \
        </dev/null >"$work/station.out" 2>"$work/station.err")
      code=$?
      set -e
      [ "$code" = 2 ] || fail "without $drop: exit code $code"
      grep -qF "$said" "$work/station.err" || fail "without $drop: $(cat "$work/station.err")"
    done <<'TABLE'
net_raw|--adapter st0|over ARP, which needs root or the CAP_NET_RAW capability
net_admin|--adapter st0 --adapter st1|several ports need a network namespace each, which the station makes: run it as root or give it CAP_NET_ADMIN
TABLE
    ports_back st0 st1
    ;;
  *) fail "no case $case_name" ;;
esac
echo "station $case_name: all checks passed"
