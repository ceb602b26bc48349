#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Windows extractor under Wine, run as the tool runs it (the package's "e5" as arj32.exe, its
# "files" as files.arj, "x -y -g<password>" in the current directory), against the Linux one:
#   * a package from the host's flashmoor-mkpkg, with our arj32.exe as its extractor, extracts
#     to the same tree as the Linux arj32 makes of it: names, contents, times, read-only files;
#   * extracting again over an earlier extraction (read-only file included) gives the same tree;
#   * a file in place of a directory is refused;
#   * archives with unsafe names are refused with exit status 2 before anything is written:
#     those the archive reader refuses everywhere, and those only Windows would misread;
#   * an archive with 3000 directories extracts under a limit of 1024 open files;
#   * a link in the destination is not followed (when Wine shows links as reparse points).
# Runs inside scripts/wine-env.sh. Needs FLASHMOOR_BIN (arj32.exe; FLASHMOOR_ARJ32_EXE names
# another build of it) and FLASHMOOR_HOST_BIN (a host build: arj32, flashmoor-mkpkg,
# arj-raw-archive). FLASHMOOR_ARJ32_NO_DIRECTORY_TIMES set: the build cannot open directories
# (as on the 9x family), so the directories' times are not compared.
set -euo pipefail

win="${FLASHMOOR_ARJ32_EXE:-$FLASHMOOR_BIN/arj32.exe}"
host="$FLASHMOOR_HOST_BIN"
for f in "$win" "$host/arj32" "$host/flashmoor-mkpkg" "$host/arj-raw-archive"; do
  [ -x "$f" ] || { echo "FAIL: $f is missing (build the default preset, or set FLASHMOOR_HOST_BIN)"; exit 1; }
done
work="$WINE_ENV_DIR/arj"
mkdir -p "$work"
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
password="mixtures:59317460"

# --- a package, extracted on both systems -------------------------------------------------------
t=tree/Firmware
mkdir -p "$t/BootCode" "$t/080902_REL9PB/ISP/AnnexA" "$t/080902_REL9PB/empty dir"
printf 'v1.0\r\n' >"$t/BootCode/bootver.txt"
head -c 65536 /dev/urandom >"$t/BootCode/boot.bin"
printf 'user admin\ncd TMP\nput vxWorks.z\nbye\n' >"$t/080902_REL9PB/allftp.txt"
seq 1 60000 >"$t/080902_REL9PB/vxWorks.z"
: >"$t/080902_REL9PB/ISP/AnnexA/empty.bin"
printf 'annex a\n' >"$t/080902_REL9PB/ISP/AnnexA/read only.txt"
chmod 0444 "$t/080902_REL9PB/ISP/AnnexA/read only.txt"
i=0
while IFS= read -r -d '' p; do
  i=$((i + 1))
  touch -h -d "@$((1704164645 + 86400 * i))" "$p"
done < <(find tree -depth -print0)
"$host/flashmoor-mkpkg" --extractor "$win" tree pkg >/dev/null
cmp -s pkg/e5 "$win" || fail "the package's e5 is not our arj32.exe"

extract() {  # extract DIR PROGRAM...: as the tool does, in DIR
  rm -rf "$1"
  mkdir "$1"
  cp pkg/files "$1/files.arj"
  local dir="$1"
  shift
  (cd "$dir" && "$@" x -y "-g$password" files.arj >../out.txt 2>&1)
}
describe() {  # every path below DIR with its type, size, time, and whether it is writable
  if [ -n "${FLASHMOOR_ARJ32_NO_DIRECTORY_TIMES:-}" ]; then
    # Directories without their times (a system without directory handles cannot set them).
    (cd "$1" && { find Firmware -type d -printf '%p %y\n'
      find Firmware ! -type d -printf '%p %y %s %T@\n' | sed 's/\.[0-9]*$//'; } | sort)
  else
    (cd "$1" && find Firmware -printf '%p %y %s %T@\n' | sed 's/\.[0-9]*$//' | sort)
  fi
  (cd "$1" && find Firmware -type f -perm /222 | sort | sed 's/^/writable /')
}

extract linux "$host/arj32" || { cat out.txt; fail "the Linux arj32 failed"; }
cp "$win" windows.exe
if extract windows wine "$work/windows.exe"; then
  grep -q "^6 file(s) extracted" out.txt || { cat out.txt; fail "arj32.exe reports otherwise"; }
  diff -r linux/Firmware windows/Firmware || fail "the trees' contents differ"
  diff <(describe linux) <(describe windows) || fail "names, types, times or read-only differ"
else
  cat out.txt
  fail "arj32.exe failed on the package"
fi

# The tool extracts again on every run: the second extraction replaces the first, its read-only
# file included, and the tree stays the same.
if (cd windows && wine "$work/windows.exe" x -y "-g$password" files.arj >../out.txt 2>&1); then
  diff <(describe linux) <(describe windows) || fail "a second extraction changed the tree"
  [ -z "$(find windows -name '.arj32-*')" ] || fail "temporary files left behind"
else
  cat out.txt
  fail "a second extraction over the first failed"
fi

# A file where the archive needs a directory is refused, not replaced.
rm -rf f
mkdir f
cp pkg/files f/files.arj
printf 'mine\n' >f/Firmware
rc=0
(cd f && wine "$work/windows.exe" x -y "-g$password" files.arj >../out.txt 2>&1) || rc=$?
[ "$rc" = 2 ] && grep -qF "Firmware exists and is not a directory" out.txt ||
  { cat out.txt; fail "a file in place of a directory: exit status $rc"; }
[ "$(cat f/Firmware)" = mine ] || fail "the file in place of a directory was changed"

# --- unsafe names -------------------------------------------------------------------------------
# name | what the refusal says. Each archive first holds a good member, which must not be written.
refused=(
  '../evil.txt|".." component'
  'Firmware\..\..\evil.txt|".." component'
  '/evil.txt|absolute path'
  '\evil.txt|absolute path'
  'C:evil.txt|drive letter'
  'Firmware/ok.txt:stream|drive letter or stream name'
  'Firmware/nul.txt|reserved device name'
  'Firmware/COM1|reserved device name'
  'Firmware/aux .bin|reserved device name'
  'Firmware/boot.txt.|trailing dot or space'
  'Firmware/.. /evil.txt|trailing dot or space'
  'Firmware/a*b.txt|character that Windows does not allow'
  'Firmware/a?b.txt|character that Windows does not allow'
  'FIRMWARE/OK.TXT|Windows takes it for "Firmware/ok.txt"'
  'firmware|Windows takes it for "Firmware"'
)
for row in "${refused[@]}"; do
  name="${row%%|*}"
  why="${row#*|}"
  rm -rf u
  mkdir u
  "$host/arj-raw-archive" u/u.arj "Firmware/ok.txt" "$name"
  rc=0
  (cd u && wine "$work/windows.exe" x -y u.arj >../out.txt 2>&1) || rc=$?
  if [ "$rc" != 2 ]; then
    fail "\"$name\": exit status $rc, not 2"
    cat out.txt
  elif ! grep -qF -- "$why" out.txt; then
    fail "\"$name\": refused, but not for \"$why\""
    cat out.txt
  fi
  left="$(cd u && find . -mindepth 1 ! -name u.arj | sort)"
  [ -z "$left" ] || fail "\"$name\": left behind: $left"
done

# --- more directories than a process may hold open -----------------------------------------------
rm -rf many
mkdir many
mapfile -t names < <(for i in $(seq 1 3000); do echo "Firmware/d$i/f.txt"; done)
"$host/arj-raw-archive" many/many.arj "${names[@]}"
rc=0
(cd many && ulimit -n 1024 && wine "$work/windows.exe" x -y many.arj >../out.txt 2>&1) || rc=$?
count="$(find many/Firmware -name f.txt 2>/dev/null | wc -l)"
if [ "$rc" != 0 ] || [ "$count" != 3000 ]; then
  tail -3 out.txt
  fail "3000 directories: exit status $rc, $count files"
fi
[ "$(cat many/Firmware/d2999/f.txt)" = "Firmware/d2999/f.txt" ] || fail "3000 directories: content"

# --- a link in the destination ------------------------------------------------------------------
mkdir -p outside l
ln -s "$work/outside" l/Firmware
probe="$(cd l && wine cmd /c 'dir /al' 2>/dev/null || true)"
if echo "$probe" | grep -qi 'SYMLINK\|JUNCTION'; then
  cp pkg/files l/files.arj
  rc=0
  (cd l && wine "$work/windows.exe" x -y "-g$password" files.arj >../out.txt 2>&1) || rc=$?
  [ "$rc" = 2 ] && grep -qF "refusing to follow the link Firmware" out.txt ||
    { cat out.txt; fail "the link in the destination: exit status $rc"; }
  [ -z "$(ls -A outside)" ] || fail "wrote through the link: $(ls -A outside)"
else
  echo "note: this Wine does not show Unix links as reparse points; the link case is skipped"
fi

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "PASS"
