#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fuzzes the parsers for a bounded time: builds the libFuzzer targets once with clang (address
# and undefined-behaviour sanitizers) in build/fuzz, writes each target's seed corpus from the
# fixtures, the simulated device's pages and replies and the demo package's script, then runs
# each target for FLASHMOOR_FUZZ_SECONDS (default 30), FLASHMOOR_FUZZ_JOBS of them at a time
# (default 2). Exits non-zero when a target finds a fault; the input that shows it is left in
# build/fuzz/findings/, the target's output in build/fuzz/logs/.
#
#   scripts/fuzz.sh [TARGET...]     default: all of them
#
# Targets: arj status_page ftp_reply script isp_profile regfile operator. The corpus a run
# grows is kept in build/fuzz/corpus/TARGET for the next run. A finding is replayed with
#   build/fuzz/bin/TARGET_fuzz build/fuzz/findings/TARGET-crash-...
set -euo pipefail
cd "$(dirname "$0")/.."

all=(arj status_page ftp_reply script isp_profile regfile operator)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for t in "${targets[@]}"; do
  case " ${all[*]} " in
    *" $t "*) ;;
    *) echo "fuzz.sh: unknown target $t (one of: ${all[*]})" >&2; exit 2 ;;
  esac
done

seconds="${FLASHMOOR_FUZZ_SECONDS:-30}"
jobs="${FLASHMOOR_FUZZ_JOBS:-2}"
build=build/fuzz
bin="$build/bin"

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFLASHMOOR_FUZZ=ON -DFLASHMOOR_TESTS=OFF -DFLASHMOOR_SANITIZE=address >/dev/null
build_targets=(fuzz_seeds)
for t in "${targets[@]}"; do build_targets+=("${t}_fuzz"); done
cmake --build "$build" -j4 --target "${build_targets[@]}"

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$build/corpus" "$build/findings" "$build/logs"

# The three control bytes in front of the inputs of the targets that take them: the first seed
# of each input reads it whole, the others cut it into small reads.
heads=('\x00\x00\x00' '\x01\x05\x03' '\x12\x07\x07')
with_heads() { # DIR NAME < INPUT
  local input i
  input="$(mktemp)"
  cat >"$input"
  for i in "${!heads[@]}"; do
    # shellcheck disable=SC2059
    { printf "${heads[$i]}"; cat "$input"; } >"$1/$2-$i"
  done
  rm -f "$input"
}

seed_arj() {
  local dir work
  dir="$(cd "$1" && pwd)"
  cp tests/fixtures/arj/*.arj "$dir"/
  command -v arj >/dev/null || return 0
  # Archives of a little tree in every method, plain and garbled with the password the target
  # tries.
  work="$(mktemp -d)"
  mkdir -p "$work/Firmware/sub"
  (
    cd "$work"
    for i in $(seq 1 300); do echo "line $i of the seed text $((i % 7))"; done >Firmware/text.txt
    head -c 3000 /dev/urandom >Firmware/sub/random.bin
    printf 'abcabcabcabcabcabc' >Firmware/sub/short.txt
    : >Firmware/empty
    for m in 0 1 2 3 4; do
      env -u ARJ_SW timeout 30 arj a -r -m"$m" "$dir/m$m.arj" Firmware </dev/null >/dev/null
      env -u ARJ_SW timeout 30 arj a -r -m"$m" -gfuzz "$dir/m$m-g.arj" Firmware </dev/null >/dev/null
    done
  )
  rm -rf "$work"
}

seed_status_page() {
  "$bin/fuzz_seeds" "$1"
}

# The replies as the simulated device words them, in the order of a run.
device_reply() { # PATTERN: the first reply text in the simulator's FTP server that matches
  grep -o '"[0-9][0-9][0-9][ -][^"]*' devsim/ftp_server.cpp | tr -d '"' | grep -m1 -e "$1"
}
seed_ftp_reply() {
  local dir="$1" r run=""
  for r in '^220 ' '^331 ' '^230 ' '^200 Type set to I' '^200 Port' '^150 Opening BINARY' \
    '^226 ' '^250 Changed' '^250 File deleted' '^221 '; do
    run+="$(device_reply "$r")"$'\r\n'
  done
  run="${run//Password required for /Password required for admin.}"
  run="${run//Changed directory to /Changed directory to \/RFA\/doc\"}"
  printf '%s' "$run" | with_heads "$dir" run
  printf '220-Welcome to the simulated device.\r\n220-Active mode only.\r\n220 FTP server ready.\r\n%s' \
    "${run#*$'\r\n'}" | with_heads "$dir" multiline
  printf '%s' "$run" | sed 's/\r$//' | with_heads "$dir" bare-lf
  printf '150 Opening BINARY mode data connection\r\n226 Transfer complete\r\n' |
    with_heads "$dir" merged
  grep -o '"[0-9][0-9][0-9][ -][^"]*' devsim/ftp_server.cpp | tr -d '"' | sed 's/$/\r/' |
    with_heads "$dir" every-reply
  # A greeting one byte longer than a reply may be, and a multi-line one that never ends.
  { printf '220 '; head -c 15995 /dev/zero | tr '\0' x; printf '\r\n'; } | with_heads "$dir" long
  { printf '220-start\r\n'; for i in $(seq 1 800); do printf '220-line %d of many\r\n' "$i"; done; } |
    with_heads "$dir" endless
}

seed_script() {
  local dir="$1" t
  t="$(mktemp)"
  scripts/make-demo-package.sh --script-only "$t" && with_heads "$dir" demo <"$t"
  scripts/make-demo-package.sh --script-only --isp 1 --crlf "$t" && with_heads "$dir" demo-isp <"$t"
  rm -f "$t"
  printf 'user\npass\nput a.bin ; remark\nput Shtm.dlz\ncd TMP\ndel update.htm\nput locked.bin\nbye' |
    with_heads "$dir" steps
  # More lines than the script may hold.
  for i in $(seq 0 1004); do printf 'cd d%d\n' "$i"; done | with_heads "$dir" many
}

seed_isp_profile() {
  local dir="$1"
  printf 'ISP_DIR=1\r\nAnnex=A\r\n' | with_heads "$dir" windows
  printf '; profile\nISP_DIR=sub/dir\nAnnex=B\nAnnex=b' | with_heads "$dir" lf
}

seed_regfile() {
  cp tests/fixtures/registry/*.reg "$1"/
}

seed_operator() {
  local dir="$1"
  printf 'press Upgrade\nwait idle\n' >"$dir/demo"
  printf '# operator\nadapter 2\nset 1003 192.168.1.254\nanswer Yes\npassword s3cret\n' >"$dir/all"
  printf 'press &Close # end\nwait 250\nanswer cancel\npress 1\n' >>"$dir/all"
}

# libFuzzer's longest input for each target: room for an answer or a reply past its buffer.
max_len() {
  case "$1" in
    status_page) echo 20000 ;;
    ftp_reply) echo 20000 ;;
    script | regfile) echo 8192 ;;
    *) echo 0 ;;
  esac
}

run_target() { # TARGET
  local t="$1" log="$build/logs/$1.log" len
  len="$(max_len "$t")"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$build/findings/$t-")
  [ "$len" != 0 ] && args+=(-max_len="$len")
  if nice "$bin/${t}_fuzz" "${args[@]}" "$build/corpus/$t" "$seeds/$t" >"$log" 2>&1; then
    echo "$t: $(grep -E '^Done [0-9]+ runs' "$log" || echo done)"
    echo ok >"$build/logs/$t.status"
  else
    tail -n 40 "$log"
    echo "$t: FOUND A FAULT; the input is in $build/findings/ (log $log)"
    echo failed >"$build/logs/$t.status"
  fi
}

for t in "${targets[@]}"; do
  mkdir -p "$seeds/$t" "$build/corpus/$t"
  "seed_$t" "$seeds/$t"
  [ -d "fuzz/regressions/$t" ] && cp "fuzz/regressions/$t"/* "$seeds/$t"/
done

echo "fuzzing ${targets[*]} for ${seconds}s each, $jobs at a time"
for t in "${targets[@]}"; do
  rm -f "$build/logs/$t.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$t" &
done
wait
failed=0
for t in "${targets[@]}"; do
  [ "$(cat "$build/logs/$t.status" 2>/dev/null)" = ok ] || failed=1
done
exit "$failed"
