#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The delivery as an operator gets it (inside scripts/wine-env.sh):
#
#   package_wine.sh WINDOWS_BUILD_DIR
#
# Packs the zip with scripts/package-windows.sh, checks what it holds, unzips it into a fresh
# folder on the prefix's drive C, adds the demo's "files" as the maker makes it (the zip's own
# "e5" stays the extractor) and runs the demo's upgrade from that folder.
set -euo pipefail
build="$1"
: "${FLASHMOOR_BIN:?}" "${FLASHMOOR_HOST_BIN:?}" "${WINE_ENV_DIR:?}" "${WINEPREFIX:?}"
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../.." && pwd)"
work="$WINE_ENV_DIR/work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

zipfile="$("$top/scripts/package-windows.sh" --build "$build" --out "$work")"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
name="Flashmoor-$version-win32"
[ "$(basename "$zipfile")" = "$name.zip" ] || fail "the zip is called $(basename "$zipfile")"

# Sorted by name, as the packing script writes them.
expected="$(printf '%s\n' "$name/" "$name/Flashmoor.exe" "$name/ISP.txt" "$name/LICENSE.txt" \
  "$name/README.txt" "$name/THIRD-PARTY.txt" "$name/e5")"
listing="$(unzip -Z1 "$zipfile")"
[ "$listing" = "$expected" ] || fail "the zip holds:"$'\n'"$listing"

operator="$WINEPREFIX/drive_c/Operator"
mkdir "$operator"
unzip -q "$zipfile" -d "$operator"
home="$operator/$name"

# Notepad's line ends, and no placeholder left.
for f in README.txt ISP.txt LICENSE.txt THIRD-PARTY.txt; do
  [ -s "$home/$f" ] || fail "$f is empty"
  ! grep -qv $'\r$' "$home/$f" || fail "$f has a line without CR LF"
done
! grep -q '@[A-Z_]*@' "$home/README.txt" || fail "README.txt keeps a placeholder"
# The version the zip is named after, in the operator's README; the licence's text as the
# repository holds it; the runtimes linked into the programs named with their licences.
head -1 "$home/README.txt" | grep -qF "Flashmoor $version for Windows" ||
  fail "README.txt begins: $(head -1 "$home/README.txt")"
tr -d '\r' <"$home/LICENSE.txt" | cmp -s - "$top/LICENSE" || fail "LICENSE.txt is not the licence"
# The zip's extractor says the same version and licence.
cp "$home/e5" "$work/arj32.exe"
e5_version="$(timeout 60 wine "$work/arj32.exe" --version 2>/dev/null | tr -d '\r')" || true
[ "$e5_version" = "arj32 (Flashmoor) $version"$'\n'"License: Apache-2.0" ] ||
  fail "e5 --version says: $e5_version"
for named in "Apache License 2.0" "GCC Runtime" "MinGW-w64"; do
  tr -d '\r' <"$home/README.txt" | tr '\n' ' ' | grep -qF "$named" || fail "README.txt does not name $named"
done
# Every text README.txt quotes in double quotes is the tool's own, as it shows it: a caption, a
# label or a button as the dialogs show them (the measuring program lists those, and the
# templates' texts that never show), or a message Flashmoor.exe holds, whole or up to a line
# break in it. A trailing " ..." stands for the part the tool fills in.
timeout 60 wine "$FLASHMOOR_BIN/../tests/dialog_fit.exe" --texts | tr -d '\r' >"$work/texts" ||
  fail "the dialogs' texts could not be listed"
python3 - "$home/README.txt" "$home/Flashmoor.exe" "$work/texts" <<'CHECK' || fail "README.txt quotes texts the tool does not show"
import re
import sys

readme, program, listing = sys.argv[1:4]
shown, unshown = set(), set()
for line in open(listing, encoding="latin-1").read().splitlines():
    kind, _, text = line.partition(" ")
    (shown if kind == "shown" else unshown).add(text)


def label(text):  # "IP Address : " is quoted as "IP Address"
    return text.strip().rstrip(":").strip()


labels = {label(t) for t in shown}
# The program's texts as its C strings: each whole, and each cut at a line break.
strings = set()
for raw in open(program, "rb").read().split(b"\0"):
    if raw and raw.isascii():
        text = raw.decode("ascii")
        strings.add(text)
        strings.update(text.split("\r\n")[:1])
strings -= unshown - shown


def holds(quoted):
    if quoted.endswith(" ..."):
        stem = quoted[:-3]
        return any(t.startswith(stem) for t in strings | shown)
    return quoted in strings or label(quoted) in labels


bad = 0
quotes = 0
for number, line in enumerate(open(readme, encoding="ascii", newline="").read().split("\r\n"), 1):
    if line.count('"') % 2:
        print(f"README.txt:{number}: a quotation does not end on its line: {line}")
        bad += 1
        continue
    for quoted in re.findall(r'"([^"]*)"', line):
        quotes += 1
        if not holds(quoted):
            print(f'README.txt:{number}: "{quoted}" is no text the tool shows')
            bad += 1
if quotes == 0:
    print("README.txt quotes nothing")
    bad += 1
sys.exit(1 if bad else 0)
CHECK

# The maker's part: the demo's package, of which only "files" goes beside the tool.
"$top/scripts/make-demo-package.sh" --bin "$FLASHMOOR_HOST_BIN" "$work/maker" >/dev/null
cp "$work/maker/files" "$home/files"

"$top/tests/windows/upgrade/upgrade_wine.sh" startup-nt-two.reg "$home"
[ -f "$home/ISP.txt" ] && [ -f "$home/README.txt" ] || fail "the delivery's files are gone"
echo "package: all checks passed"
