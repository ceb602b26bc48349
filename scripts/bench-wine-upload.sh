#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Benchmark, not a test: the Wine twin of the run benchmark's "upload" path (scripts/bench-run.sh).
# Flashmoor.exe under Wine, each run in a throw-away Wine environment of its own
# (scripts/wine-env.sh: fresh namespaces, prefix and display), stores the demo package with a large
# image on the simulated device, is answered like the run benchmark's operator (Upgrade, the
# success box, EXIT) and must leave the device on the new firmware. It prints, a row per run, the
# image's transfer as the device saw it (from its data connection to the stored file in its
# journal) and that rate over the pacing bound of one 1420-byte chunk per 10 ms (142,000
# bytes/s), and the tool's CPU time (user + system of its Wine process, /proc/PID/stat) over the
# same stretch, per chunk. Results: docs/performance.md.
#
# Usage: scripts/bench-wine-upload.sh [--runs N] [--image-bytes N] [--version NAME] [--exe PATH]
#                                      [--keep DIR]
#   --runs N          runs (default 3)
#   --image-bytes N   the image's payload (default 3000000, as the run benchmark's)
#   --version NAME    the Windows version Wine reports (default winxp; win2k, win98 ...)
#   --exe PATH        the Flashmoor.exe to run (default build/windows/bin/Flashmoor.exe)
#   --keep DIR        keep each run's trace log, device journal and output in DIR
# Needs the default preset's host programs (build/default/bin: simulator, package builder) and the
# windows preset's programs (arj32.exe and winprobe.exe). The exit code is 1 when a run failed.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" = "--inner" ]; then
  # Inside scripts/wine-env.sh: one run; writes its figures to $2.
  result="$2" exe="$3" image_bytes="$4"
  host="$top/build/default/bin" win="$top/build/windows"
  work="$WINE_ENV_DIR/work"
  mkdir -p "$work/device"
  "$top/scripts/demo-network.sh"
  "$host/flashmoor-devsim" --address 192.168.1.254 --storage "$work/device" \
    --journal "$work/device.jsonl" --reboot-seconds 3 --firmware-version USB_080902_REL9 \
    >"$work/devsim.out" 2>&1 &
  sim=$!
  trap 'kill "$sim" 2>/dev/null || true' EXIT
  home="$work/home"
  "$top/scripts/make-demo-package.sh" --bin "$host" --image-size "$image_bytes" "$home" >/dev/null
  cp "$win/bin/arj32.exe" "$home/e5"
  cp "$exe" "$home/Flashmoor.exe"
  probe() { timeout 40 wine "$win/tests/winprobe.exe" "$@"; }
  timeout 60 wine reg import "$top/scripts/demo-network.reg" >/dev/null 2>&1
  timeout 60 wineserver -w
  cd "$home"
  WINEDEBUG=-all wine Flashmoor.exe >"$work/program.out" 2>&1 &
  program=$!
  probe wait "Flashmoor V1.02u" 30000 >/dev/null || { echo "no main dialog" >&2; exit 1; }
  # The tool's CPU time, read each time the device's journal has a new data connection or stored
  # file; the figures of the largest file are taken from these.
  (
    last=""
    while kill -0 "$program" 2>/dev/null; do
      counts="$(grep -c '"data_connection"' "$work/device.jsonl" 2>/dev/null || true) $(
        grep -c '"file_stored"' "$work/device.jsonl" 2>/dev/null || true)"
      if [ "$counts" != "$last" ]; then
        read -r -a stat <<<"$(sed 's/.*) //' "/proc/$program/stat" 2>/dev/null || echo)"
        [ ${#stat[@]} -gt 13 ] && echo "$counts $((stat[11] + stat[12]))" >>"$work/cpu.txt"
        last="$counts"
      fi
      sleep 0.02
    done
  ) &
  probe click "Flashmoor V1.02u" 1235 >/dev/null
  timeout 700 wine "$win/tests/winprobe.exe" wait Successfully 600000 >/dev/null ||
    { echo "no success box" >&2; exit 1; }
  probe click Successfully 1 >/dev/null
  for _ in $(seq 600); do
    probe dump "Flashmoor V1.02u" | tr -d '\r' | grep -q '^8 Button 1 1 ' && break
    sleep 0.1
  done
  probe click "Flashmoor V1.02u" 8 >/dev/null
  for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  wait "$program" || true
  cp "$WINEPREFIX/drive_c/temp/UpgradeLog.txt" "${result%.json}-trace.txt" 2>/dev/null || true
  cp "$work/device.jsonl" "${result%.json}-device.jsonl"
  grep -q '"reboot"' "$work/device.jsonl" || { echo "the device was not rebooted" >&2; exit 1; }
  python3 - "$work/device.jsonl" "$work/cpu.txt" "$result" "$(getconf CLK_TCK)" <<'PY'
import json, sys
journal, cpu_file, out, ticks = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
entries = [json.loads(l) for l in open(journal) if l.strip()]
connections = stored = 0
best = None
for e in entries:
    if e.get("event") == "data_connection" and e.get("ok"):
        connections += 1
        opened = (e["ms"], connections, stored)
    elif e.get("event") == "file_stored":
        stored += 1
        if best is None or e["size"] > best["size"]:
            best = {"size": e["size"], "seconds": max(e["ms"] - opened[0], 1) / 1000.0,
                    "from": (opened[1], opened[2]), "to": (opened[1], stored)}
samples = {}
for line in open(cpu_file):
    c, s, t = (int(x) for x in line.split())
    samples.setdefault((c, s), t)
chunks = -(-best["size"] // 1420) + 1
cpu = None
if best["from"] in samples and best["to"] in samples:
    cpu = (samples[best["to"]] - samples[best["from"]]) / ticks
json.dump({"size": best["size"], "rate": best["size"] / best["seconds"], "chunks": chunks,
           "cpu_per_chunk_us": None if cpu is None else cpu / chunks * 1e6}, open(out, "w"))
PY
  exit 0
fi

runs=3 image_bytes=3000000 version=winxp exe="$top/build/windows/bin/Flashmoor.exe" keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --image-bytes) image_bytes="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --exe) exe="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | grep -v SPDX-License-Identifier | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench-wine-upload: unknown option $1" >&2; exit 2 ;;
  esac
done
for f in "$exe" "$top/build/windows/bin/arj32.exe" "$top/build/windows/tests/winprobe.exe" \
  "$top/build/default/bin/flashmoor-devsim" "$top/build/default/bin/flashmoor-mkpkg"; do
  [ -e "$f" ] || { echo "bench-wine-upload: $f is missing (build the default and windows presets)" >&2; exit 1; }
done
export FLASHMOOR_WINE_CACHE="${FLASHMOOR_WINE_CACHE:-$top/build/windows/wine}"
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  out="$(cd "$keep" && pwd)"
else
  out="$(mktemp -d)"
  trap 'rm -rf "$out"' EXIT
fi
echo "Machine: $(nproc) CPUs (nproc), $(uname -sr); $(wine --version); Windows version $version"
echo "Tool: $exe; $runs run(s); image payload $image_bytes B"
echo
echo "| run | image B | upload B/s | ÷ bound | cpu per chunk µs |"
echo "|---|---|---|---|---|"
status=0
for i in $(seq "$runs"); do
  if LC_ALL=en_US.UTF-8 timeout 900 "$top/scripts/wine-env.sh" --version "$version" -- \
    "$0" --inner "$out/run$i.json" "$exe" "$image_bytes" >"$out/run$i.log" 2>&1; then
    python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
cpu = "-" if r["cpu_per_chunk_us"] is None else "%.0f" % r["cpu_per_chunk_us"]
print("| %s | %d | %.0f | %.4f | %s |" % (sys.argv[2], r["size"], r["rate"], r["rate"] / 142000.0, cpu))
' "$out/run$i.json" "$i"
  else
    echo "| $i | failed: $(tail -1 "$out/run$i.log") | | | |"
    status=1
  fi
done
exit "$status"
