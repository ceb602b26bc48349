#!/usr/bin/env bash
# Fuzzes the ARJ reader and decoders for a bounded time: builds the libFuzzer target with clang
# (address and undefined-behaviour sanitizers) in build/fuzz, generates a small seed corpus, runs
# the fuzzer and exits non-zero when it finds a crash (the input is left in build/fuzz/).
#
#   scripts/fuzz-arj.sh [SECONDS]      default 60
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build=build/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFLASHMOOR_FUZZ=ON -DFLASHMOOR_TESTS=OFF -DFLASHMOOR_SANITIZE=address >/dev/null
cmake --build "$build" --target arj_fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
mkdir -p "$corpus" "$work/src/Firmware/sub"

# Seeds: the committed fixtures, and, when Debian's arj is there, archives of a little tree in
# every method, plain and garbled with the password the target tries.
cp tests/fixtures/arj/*.arj "$corpus"/
if command -v arj >/dev/null; then
  (
    cd "$work/src"
    for i in $(seq 1 300); do echo "line $i of the seed text $((i % 7))"; done >Firmware/text.txt
    head -c 3000 /dev/urandom >Firmware/sub/random.bin
    printf 'abcabcabcabcabcabc' >Firmware/sub/short.txt
    : >Firmware/empty
    for m in 0 1 2 3 4; do
      env -u ARJ_SW timeout 30 arj a -r -m"$m" "$corpus/m$m.arj" Firmware </dev/null >/dev/null
      env -u ARJ_SW timeout 30 arj a -r -m"$m" -gfuzz "$corpus/m$m-g.arj" Firmware </dev/null >/dev/null
    done
  )
fi

"$build/bin/arj_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/" "$corpus"
