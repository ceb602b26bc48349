#!/usr/bin/env bash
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

expected="$(printf '%s\n' "$name/" "$name/Flashmoor.exe" "$name/e5" "$name/ISP.txt" \
  "$name/README.txt")"
listing="$(unzip -Z1 "$zipfile")"
[ "$listing" = "$expected" ] || fail "the zip holds:"$'\n'"$listing"

operator="$WINEPREFIX/drive_c/Operator"
mkdir "$operator"
unzip -q "$zipfile" -d "$operator"
home="$operator/$name"

# Notepad's line ends, and no placeholder left.
for f in README.txt ISP.txt; do
  [ -s "$home/$f" ] || fail "$f is empty"
  ! grep -qv $'\r$' "$home/$f" || fail "$f has a line without CR LF"
done
! grep -q '@[A-Z_]*@' "$home/README.txt" || fail "README.txt keeps a placeholder"
# Every message README.txt explains is one the tool shows, quoted exactly (a trailing "..."
# stands for the part the tool fills in).
quoted="$(grep '^"' "$home/README.txt" | tr -d '\r' | grep -o '"[^"]*"' | sed 's/^"//; s/"$//')"
[ -n "$quoted" ] || fail "README.txt explains no message"
while IFS= read -r text; do
  text="${text% ...}"
  LC_ALL=C grep -aqF -- "$text" "$home/Flashmoor.exe" ||
    fail "README.txt quotes \"$text\", which Flashmoor.exe does not hold"
done <<<"$quoted"

# The maker's part: the demo's package, of which only "files" goes beside the tool.
"$top/scripts/make-demo-package.sh" --bin "$FLASHMOOR_HOST_BIN" "$work/maker" >/dev/null
cp "$work/maker/files" "$home/files"

"$top/tests/windows/upgrade/upgrade_wine.sh" startup-nt-two.reg "$home"
[ -f "$home/ISP.txt" ] && [ -f "$home/README.txt" ] || fail "the delivery's files are gone"
echo "package: all checks passed"
