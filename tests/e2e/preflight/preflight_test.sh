#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One case of the pre-flight table: this computer (192.168.1.11 on pc0, its gateway the device)
# in the namespace scripts/in-netns.sh made, the simulated device (192.168.1.254 on dev0) in a
# namespace of its own behind the veth pair, as a real modem is another machine. The case makes
# one fault real, runs `flashmoor --preflight` in the package's directory and expects the
# check's line and the exit code.
#
#   preflight_test.sh TOP BIN CASE
set -euo pipefail
top="$1"
bin="$2"
case_name="$3"
[ "${FLASHMOOR_IN_NETNS:-}" = "1" ] || { echo "these tests run only inside a private network namespace" >&2; exit 1; }
work="$(mktemp -d)"
devns=""
sim=""
cleanup() {
  for p in $sim $devns; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_STATE_HOME="$work/state"
secret='Amber-Otter-2291'
export FLASHMOOR_DEVICE_PASSWORD="$secret"

fail() {
  echo "FAIL ($case_name): $*"
  for f in out.txt err.txt devsim.out; do [ -f "$work/$f" ] && { echo "--- $f"; cat "$work/$f"; }; done
  exit 1
}

# The device's namespace: a child of this one, held by a process that waits.
unshare -n sleep 600 &
devns=$!
for _ in $(seq 100); do
  [ "$(readlink /proc/$devns/ns/net 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] && break
  sleep 0.05
done
indev() { nsenter -t "$devns" -n "$@"; }
ip link add pc0 type veth peer name dev0
ip link set dev0 netns "$devns"
ip addr add 192.168.1.11/24 dev pc0
ip link set pc0 up
indev ip link set lo up
indev ip addr add 192.168.1.254/24 dev dev0
indev ip link set dev0 up
ip route add default via 192.168.1.254 dev pc0

start_device() {
  mkdir -p "$work/device"
  nsenter -t "$devns" -n "$bin/flashmoor-devsim" --address 192.168.1.254 --storage "$work/device" \
    --journal "$work/device.jsonl" --web-password "$secret" --ftp-password "$secret" "$@" \
    >"$work/devsim.out" 2>&1 &
  sim=$!
  for _ in $(seq 100); do
    grep -q '"event":"start"' "$work/device.jsonl" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the simulated device did not start"
}

mkdir -p "$work/home"
home="$work/home"
package() { "$top/scripts/make-demo-package.sh" --bin "$bin" "$@" "$home" >/dev/null; }

# repack EDIT: the package's tree unpacked, changed by the shell text EDIT (run in the tree's
# directory), and packed again as the package's archive (Debian's arj, the same garbling).
repack() {
  local tree="$work/tree"
  rm -rf "$tree" && mkdir -p "$tree"
  cp "$home/files" "$tree/files.arj"
  (cd "$tree" && "$bin/arj32" x -y -gmixtures:59317460 files.arj >/dev/null && rm files.arj && eval "$1")
  rm -f "$work/new.arj"
  (cd "$tree" && arj a -r -y -gmixtures:59317460 "$work/new.arj" Firmware >/dev/null)
  cp "$work/new.arj" "$home/files"
}

preflight() {
  set +e
  (cd "$home" && exec "$bin/flashmoor" --preflight "$@" </dev/null >"$work/out.txt" 2>"$work/err.txt")
  code=$?
  set -e
}

# expect CODE LINE: the exit code, and a line of the report that begins with LINE (an extended
# regular expression); a warning or a stop is followed by its cause and next step.
expect() {
  [ "$code" = "$1" ] || fail "exit code $code, expected $1"
  grep -qE "^$2" "$work/out.txt" || fail "no line '$2'"
  local line
  line="$(grep -nE "^$2" "$work/out.txt" | head -n 1 | cut -d: -f1)"
  case "$2" in
    *warning*|*stop*)
      sed -n "$((line + 1))p" "$work/out.txt" | grep -q '^  cause: .' || fail "no cause after '$2'"
      ;;
  esac
  local verdict=go
  [ "$1" = 20 ] && verdict="go with warnings"
  [ "$1" = 21 ] && verdict=stop
  tail -n 1 "$work/out.txt" | grep -qxF "preflight: $verdict (exit code $1)" || fail "last line: $(tail -n 1 "$work/out.txt")"
  grep -qF "$secret" "$work/out.txt" "$work/err.txt" && fail "the device password was shown"
  grep -qF "mixtures:" "$work/out.txt" "$work/err.txt" && fail "the archive password was shown"
  return 0
}

# The device was read, never written: only status page requests, no FTP, no store, no reboot,
# reset or save; and the home directory is as it was.
device_untouched() {
  [ -f "$work/device.jsonl" ] || return 0
  local bad
  bad="$(grep -vE '"event":"(start|http_request|stop)"' "$work/device.jsonl" || true)"
  [ -z "$bad" ] || fail "the device did more than answer its status page: $bad"
  python3 - "$work/device.jsonl" <<'PY' || fail "a web request other than the status page"
import json, sys
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e["event"] == "http_request" and e["path"] != "/doc/home.htm":
        sys.exit(1)
PY
  [ "$(cd "$home" && ls -A | sort | tr '\n' ' ')" = "e5 files " ] || fail "home: $(ls -A "$home")"
}

package
case "$case_name" in
  go)
    start_device
    preflight
    expect 0 'plan: ok: path [0-9]+: 1 file, 5 kB, then a reset to defaults; about [0-9]'
    grep -qE '^  stores vxWorks.z \(5 kB\)$' "$work/out.txt" || fail "no file of the plan"
    grep -qE "^package: ok: .*looked in $home \(the directory the tool is started from\)" "$work/out.txt" || fail "where it looked"
    grep -qE '^firewall: ok: no nft rule drops TCP from 192.168.1.254 to ports 2110' "$work/out.txt" || fail "firewall line"
    grep -qE '^web login: ok: status page read: version USB_080902_REL9, MAC 0E:AF:C4:' "$work/out.txt" || fail "web line"
    grep -qE '^device: ok: answers at 192.168.1.254 \(ARP: ([0-9a-f]{2}:){5}[0-9a-f]{2}\)' "$work/out.txt" || fail "ARP line"
    [ "$(grep -c '"event":"http_request"' "$work/device.jsonl")" = 1 ] || fail "not one status page request"
    ;;
  no-carrier)
    start_device
    indev ip link set dev0 down
    for _ in $(seq 50); do ip link show pc0 | grep -q NO-CARRIER && break; sleep 0.1; done
    preflight
    expect 21 'adapter: stop: pc0, 192.168.1.11/255.255.255.0, link no-carrier'
    ;;
  no-gateway)
    start_device
    ip route del default
    preflight
    expect 21 'adapter: stop: .*, no default gateway'
    ;;
  dhcp)
    # An address with a lease's lifetime, as a DHCP client sets it.
    start_device
    ip addr change 192.168.1.11/24 dev pc0 valid_lft 3600 preferred_lft 3600
    preflight
    expect 20 'adapter: warning: pc0, .*, address by DHCP'
    ;;
  host-route)
    # A host route that sends the device's traffic out of another adapter: the device is not
    # reached there either.
    start_device
    ip link add pc1 type veth peer name far1
    ip addr add 10.9.8.7/24 dev pc1
    ip link set pc1 up
    ip link set far1 up
    ip route add 192.168.1.254/32 dev pc1
    preflight --adapter pc0
    expect 21 'route: warning: to 192.168.1.254 by pc1'
    ;;
  second-adapter)
    start_device
    ip link add pc1 type veth peer name far1
    ip addr add 192.168.1.20/24 dev pc1
    ip link set pc1 up
    ip link set far1 up
    preflight --adapter pc0
    expect 20 'other adapters: warning: pc1 192.168.1.20/24'
    ;;
  wrong-prefix)
    start_device --foreign-mac
    preflight
    expect 21 'maker prefix: stop: .* the maker.s prefix is 0E:AF:C4'
    ;;
  login-refused)
    start_device
    FLASHMOOR_DEVICE_PASSWORD='not-the-one' preflight
    expect 21 'web login: stop: 401 Unauthorized'
    grep -qF 'FLASHMOOR_DEVICE_PASSWORD' "$work/out.txt" || fail "the hint names no setting"
    ;;
  no-path)
    rm -f "$home/files" "$home/e5"
    package --name 080902_REL9
    start_device
    preflight
    expect 21 'plan: stop: from .* to 080902_REL9: "Firmware version are the same !"'
    ;;
  damaged-member)
    start_device
    repack ':'
    # A byte of the last member's packed data, before the end marker, turned over.
    size="$(stat -c %s "$home/files")"
    python3 - "$home/files" "$((size - 60))" <<'PY'
import sys
path, at = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())
data[at] ^= 0x5A
open(path, "wb").write(bytes(data))
PY
    preflight
    expect 21 'package archive: stop: '
    ;;
  missing-put-file)
    start_device
    repack 'sed -i "s/^bye/put missing.bin\nbye/" Firmware/080902_REL9PB/allftp.txt'
    preflight
    expect 21 'package script: stop: .*missing\.bin'
    ;;
  full-disk)
    start_device
    # The home directory on a small file system of its own that the package all but fills.
    unshare -m bash -c '
      set -e
      mkdir -p "$1/small"
      # Room for the package (whose e5 is as large as the build made it) and little more.
      mount -t tmpfs -o size=$(( $(du -sk "$2" | cut -f1) + 256 ))k tmpfs "$1/small"
      cp -a "$2/." "$1/small/"
      dd if=/dev/zero of="$1/small/filler" bs=4k 2>/dev/null || true
      cd "$1/small" && rm -f filler.keep
      set +e
      "$3/flashmoor" --preflight </dev/null >"$1/out.txt" 2>"$1/err.txt"
      echo $? >"$1/code"' full "$work" "$home" "$bin" || fail "the small file system could not be made"
    code="$(cat "$work/code")"
    expect 21 'free space: stop: the unpacked tree needs 7 kB, [0-9]+ (bytes|kB) free'
    ;;
  drop-rule)
    start_device
    nft add table inet guard
    nft add chain inet guard input '{ type filter hook input priority 0; policy accept; }'
    nft add rule inet guard input ct state established,related accept
    nft add rule inet guard input ip saddr 192.168.1.0/24 tcp dport '{ 2100-2200 }' drop
    preflight
    expect 20 "firewall: warning: TCP from 192.168.1.254 to port 2110 is dropped by 'ip saddr 192.168.1.0/24 tcp dport 2100-2200 drop' \(table inet guard chain input\)"
    ;;
  json)
    start_device --foreign-mac
    preflight --json
    [ "$code" = 21 ] || fail "exit code $code"
    python3 - "$work/out.txt" <<'PY' || fail "the JSON report: $(cat "$work/out.txt")"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["result"] == "stop" and r["exit_code"] == 21, r
checks = {c["check"]: c for c in r["checks"]}
m = checks["maker prefix"]
assert m["result"] == "stop" and m["finding"] == "foreign-mac" and m["cause"] and m["next"], m
assert checks["package archive"]["result"] == "ok", checks["package archive"]
PY
    ;;
  tui)
    # Drawn in the terminal (tmux): the lines, the verdict at the bottom; q leaves with the code.
    start_device --foreign-mac
    export TMUX_TMPDIR="$work" TERM="${TERM:-xterm}"
    tmux new-session -d -s pf -x 150 -y 40 \
      "cd '$home' && '$bin/flashmoor' --preflight --ui=tui; echo \$? >'$work/code'; sleep 30"
    shown=""
    for _ in $(seq 300); do
      shown="$(tmux capture-pane -t pf -p)"
      printf '%s\n' "$shown" | grep -qF 'preflight: stop (exit code 21)' && break
      sleep 0.1
    done
    printf '%s\n' "$shown" >"$work/out.txt"
    grep -qE '^maker prefix: stop: ' "$work/out.txt" || { tmux kill-server; fail "not drawn: $shown"; }
    grep -qE '^    cause: .' "$work/out.txt" || { tmux kill-server; fail "no cause drawn"; }
    tmux send-keys -t pf q
    for _ in $(seq 100); do [ -s "$work/code" ] && break; sleep 0.1; done
    tmux kill-server 2>/dev/null || true
    [ "$(cat "$work/code" 2>/dev/null)" = 21 ] || fail "exit code $(cat "$work/code" 2>/dev/null)"
    ;;
  support-bundle)
    # Distinctive secrets everywhere they could go: the settings, the package's password, the
    # history, a kept trace log (the password, its Base64 login), ISP.txt; and the defaults.
    archive_secret='Quartz-Lynx-8812'
    rm -f "$home/files" "$home/e5"
    package --password "$archive_secret"
    export FLASHMOOR_ARCHIVE_PASSWORD="$archive_secret"
    login="$(printf 'admin:%s' "$secret" | base64)"
    alone="$(printf '%s' "$secret" | base64)"
    mkdir -p "$XDG_STATE_HOME/flashmoor/logs"
    for i in $(seq 12); do
      printf '{"outcome":"confirmed","run":%d,"message":"typed %s and %s"}\n' "$i" "$secret" "$archive_secret" \
        >>"$XDG_STATE_HOME/flashmoor/history.jsonl"
      printf 'Authorization: Basic %s\r\npassword %s, tulipcat, mixtures:59317460 %s %s\r\n' \
        "$login" "$secret" "$alone" "$archive_secret" >"$XDG_STATE_HOME/flashmoor/logs/2027010$(printf %02d "$i")T000000Z-1-UpgradeLog.txt"
    done
    printf 'ISP_DIR=%s\r\nAnnex=A\r\n' "$secret" >"$home/ISP.txt"
    start_device
    set +e
    (cd "$home" && "$bin/flashmoor" --support-bundle="$work/bundle.tar.gz" </dev/null >"$work/out.txt" 2>"$work/err.txt")
    code=$?
    set -e
    [ "$code" = 0 ] || fail "exit code $code"
    grep -qxF "support bundle: $work/bundle.tar.gz" "$work/out.txt" || fail "no line naming the bundle"
    mkdir "$work/unpacked"
    tar -xzf "$work/bundle.tar.gz" -C "$work/unpacked"
    b="$work/unpacked/flashmoor-support"
    for f in version.txt system.txt network.txt history.jsonl preflight.json settings.txt; do
      [ -s "$b/$f" ] || fail "no $f in the bundle"
    done
    [ "$(wc -l <"$b/history.jsonl")" = 10 ] || fail "not the last 10 records"
    grep -qF '"run":12' "$b/history.jsonl" && grep -qF '"run":3' "$b/history.jsonl" || fail "not the last records"
    [ "$(ls "$b/logs" | wc -l)" = 10 ] || fail "not the last 10 logs: $(ls "$b/logs")"
    grep -qF 'flashmoor V1.02u' "$b/version.txt" || fail "no version"
    grep -qF 'pc0' "$b/network.txt" || fail "no adapters"
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); assert r["checks"], r' "$b/preflight.json" ||
      fail "no pre-flight"
    grep -qF '"check":"web login","result":"ok"' "$b/preflight.json" || fail "the pre-flight did not reach the device"
    grep -rqF '[removed]' "$b" || fail "nothing was removed"
    for s in "$secret" "$archive_secret" "$login" "$alone" tulipcat mixtures:59317460 \
      "$(printf 'admin:tulipcat' | base64)"; do
      if grep -rqF -- "$s" "$b"; then fail "a secret is in the bundle: $(grep -rlF -- "$s" "$b")"; fi
      if zcat "$work/bundle.tar.gz" | grep -qaF -- "$s"; then fail "a secret is in the archive"; fi
    done
    rm -f "$home/ISP.txt"
    ;;
  *) fail "unknown case" ;;
esac
device_untouched
cat "$work/out.txt"
echo "ok: $case_name"
exit 0
